#pragma once
// TLS material for explicit TLS: a server context built from a PEM certificate chain and private key.

#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>

#include "common/asio.hpp"
#include "common/error.hpp"

namespace ftpserver {

// Reads `certPath` and `keyPath` afresh (no caching, so files put in place while the service runs are
// used by the next call) and returns a server context with that pair as its only certificate, TLS 1.2 as
// the lowest version and no client certificate requested. Errors, each wrapping its cause:
// "could not load cert file: %w", "could not load key file: %w", "could not parse key pairs: %w".
[[nodiscard]] common::Result<std::shared_ptr<boost::asio::ssl::context>> loadTLSContext(
    const std::string& certPath = "cert.pem", const std::string& keyPath = "key.pem");

}  // namespace ftpserver

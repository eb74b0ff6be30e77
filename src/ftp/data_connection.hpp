#pragma once
// Data connections: the PORT/EPRT argument parsers (pure), the passive listener and the opening of
// a data connection in either mode with its origin check, time-out and TLS. Internal to the component.

#include <memory>
#include <string_view>

#include "ftp/session.hpp"

namespace ftp {

// "h1,h2,h3,h4,p1,p2" → endpoint.
[[nodiscard]] common::Result<tcp::endpoint> ParsePortArg(std::string_view arg);
// "|1|132.235.1.2|6275|" or "|2|::1|5282|" (any delimiter byte) → endpoint.
[[nodiscard]] common::Result<tcp::endpoint> ParseEprtArg(std::string_view arg);

// A listener for PASV (IPv4) or EPSV (the control connection's family), on all interfaces.
[[nodiscard]] common::Result<std::unique_ptr<tcp::acceptor>> OpenPassiveListener(Session& s, bool v6);

// Accepts (passive) or connects (active) within the data-connection time-out, refusing connections from
// any address but the client's, then negotiates TLS when the set-up asks for it.
[[nodiscard]] Awaitable<common::Result<std::unique_ptr<Stream>>> OpenDataConnection(Session& s,
                                                                                    DataSetup setup);

}  // namespace ftp

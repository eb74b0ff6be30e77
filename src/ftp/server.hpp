#pragma once
// The FTP server component: RFC 959 with the extension commands, explicit TLS (AUTH TLS, RFC 4217),
// passive and active data connections. It knows nothing of what is stored; a Driver decides logins,
// settings and TLS material and gives every login a FileSystem.
//
// Threads: Serve runs the component's event loop on the calling thread until Stop (callable from any
// thread) or until the listener fails for good. The Driver must outlive the Server.
//
// Logging: every line goes through the given logger; a client's lines carry "clientId".

#include <cstdint>
#include <memory>
#include <string>

#include "common/error.hpp"
#include "ftp/driver.hpp"
#include "logging/logging.hpp"

namespace ftp {

class Server {
 public:
  Server(Driver& driver, logging::FieldLogger logger);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Reads the driver's settings and binds the listen address. A failure is logged as an error line
  // and returned.
  [[nodiscard]] common::Status Listen();
  // Accepts and serves connections until Stop or until the listener fails for good (logged, returned).
  // REQUIRES: Listen succeeded.
  [[nodiscard]] common::Status Serve();
  // Listen, then Serve.
  [[nodiscard]] common::Status ListenAndServe();
  // Closes the listener and every connection; Serve returns once they have ended. Thread-safe.
  void Stop();

  // The bound port after Listen (tests listen on port 0).
  [[nodiscard]] std::uint16_t Port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ftp

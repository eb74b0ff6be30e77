#pragma once
// The main driver: what the FTP server component asks of the program that runs it.
//
// One Driver serves every connection. Its operations may be called from several connection tasks at
// once, so an implementation either keeps no state or guards it. None of them may throw.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "ftp/filesystem.hpp"
#include "ftp/settings.hpp"

namespace boost::asio::ssl {
class context;
}

namespace ftp {

// What the component knows of one control connection; filled by the component, read by the driver.
struct ClientContext {
  std::uint64_t id = 0;        // 1 for the first connection of the server, counting up
  std::string remote_addr;     // client "ip:port"
  std::string local_addr;      // server's end "ip:port"
  std::string client_version;  // from CLNT, empty until then
  std::string user;            // from the last USER
  bool control_tls = false;    // the control connection runs under TLS
};

// A TLS server configuration. The component sets a session id context and keeps the context it got on
// AUTH for the data connections of that control connection, so that clients can resume the session; a
// driver should hand out a fresh context per call rather than one shared by all connections.
using TlsConfig = boost::asio::ssl::context;

class Driver {
 public:
  virtual ~Driver() = default;

  // Once, before the server listens.
  [[nodiscard]] virtual common::Result<Settings> GetSettings() = 0;
  // Once per accepted control connection: the greeting text, sent as 220 <text>. An error ends the
  // connection with 421 <error>.
  [[nodiscard]] virtual common::Result<std::string> ClientConnected(ClientContext& ctx) = 0;
  // Once per control connection when its handling ends, whatever ended it (also when ClientConnected failed).
  virtual void ClientDisconnected(ClientContext& ctx) = 0;
  // On each PASS, with the name of the last USER. Success: the login's file system (230); an error is
  // answered 530 "Authentication error: <error>" and ends the connection.
  [[nodiscard]] virtual common::Result<std::unique_ptr<FileSystem>> AuthUser(ClientContext& ctx,
                                                                             std::string_view user,
                                                                             std::string_view pass) = 0;
  // Whenever TLS is needed: every AUTH, every FEAT, every PASV/EPSV/PORT/EPRT under PROT P. Never cached
  // by the component. An error means "no TLS now".
  [[nodiscard]] virtual common::Result<std::shared_ptr<TlsConfig>> GetTLSConfig() = 0;
};

}  // namespace ftp

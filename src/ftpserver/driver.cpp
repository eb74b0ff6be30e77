/*
 * Answers the FTP server component's driver calls. Settings are fixed except the listen address.
 * The greeting is a constant and a disconnect produces one log line. A login that passes
 * credentialsMatch gets a ClientDriver wrapping its own ConfinedFs on "records". TLS material is
 * loaded from cert.pem and key.pem on each call.
 */
#include "ftpserver/driver.hpp"

#include "ftpserver/config.hpp"
#include "ftpserver/tls_config.hpp"
#include "logging/logging.hpp"

namespace ftpserver {
namespace {

// Built on first use as a function-local static, so every call shares one logger.
const logging::Logger& driverLogger() {
  static const logging::Logger logger = logging::ComponentLogger("ftp_driver");
  return logger;
}

}  // namespace

common::Result<ftp::Settings> Driver::GetSettings() {
  ftp::Settings s;
  s.listen_addr = getConfig("ZOLT_DRIVER_LISTEN_ADDR", "0.0.0.0:921");
  s.tls_required = ftp::TlsRequirement::ClearOrEncrypted;
  s.public_host.clear();
  s.passive_port_range.reset();
  s.idle_timeout = std::chrono::seconds(900);
  s.connection_timeout = std::chrono::seconds(30);
  s.disable_active_mode = false;
  s.active_from_port_20 = true;
  s.check_data_origin = true;
  s.default_transfer_type = ftp::TransferType::Ascii;
  return s;
}

common::Result<std::string> Driver::ClientConnected(ftp::ClientContext&) {
  return std::string("Client connected");
}

void Driver::ClientDisconnected(ftp::ClientContext&) { driverLogger().Info("Client disconnected"); }

common::Result<std::unique_ptr<ftp::FileSystem>> Driver::AuthUser(ftp::ClientContext&, std::string_view user,
                                                                  std::string_view pass) {
  // The same text is returned for a wrong user name and a wrong password, so a failed login does
  // not reveal which one was wrong.
  if (!credentialsMatch(user, pass)) return common::Fail("invalid user or pass");
  return std::make_unique<ClientDriver>(std::make_unique<ConfinedFs>("records"));
}

common::Result<std::shared_ptr<ftp::TlsConfig>> Driver::GetTLSConfig() {
  return loadTLSContext("cert.pem", "key.pem");
}

}  // namespace ftpserver

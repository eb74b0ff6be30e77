#pragma once
// A plain file system over a directory for the component's tests: FTP "/" is `root`. No confinement
// beyond what the component's path cleaning gives.

#include <memory>
#include <string>

#include "ftp/driver.hpp"

namespace ftp_test {

[[nodiscard]] std::unique_ptr<ftp::FileSystem> MakeDirFileSystem(std::string root);

// A driver for tests: one user, a directory, TLS material read from `tls_dir`/cert.pem and key.pem on
// every call, and counters of the calls.
struct TestDriverOptions {
  std::string root;
  std::string user = "user";
  std::string pass = "pass";
  std::string tls_dir;  // empty: no TLS
  ftp::Settings settings;
};

class TestDriver : public ftp::Driver {
 public:
  explicit TestDriver(TestDriverOptions options) : options_(std::move(options)) {}
  common::Result<ftp::Settings> GetSettings() override { return options_.settings; }
  common::Result<std::string> ClientConnected(ftp::ClientContext&) override;
  void ClientDisconnected(ftp::ClientContext& ctx) override;
  common::Result<std::unique_ptr<ftp::FileSystem>> AuthUser(ftp::ClientContext& ctx, std::string_view user,
                                                            std::string_view pass) override;
  common::Result<std::shared_ptr<ftp::TlsConfig>> GetTLSConfig() override;

  int connected = 0;
  int disconnected = 0;

 private:
  TestDriverOptions options_;
};

}  // namespace ftp_test

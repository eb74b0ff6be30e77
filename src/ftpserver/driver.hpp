#pragma once
// The intake's answers to the FTP server component: settings, greeting, login check, TLS material and
// the confined file system of every login.
//
// Driver keeps no state: the variables, cert.pem and key.pem are read afresh on every call, so one
// instance serves every connection from any thread without a lock.

#include <memory>
#include <string>
#include <string_view>

#include "ftp/driver.hpp"
#include "ftpserver/confined_fs.hpp"

namespace ftpserver {

// The file system of one login: every operation forwards unchanged to its view of `records`.
class ClientDriver final : public ftp::FileSystem {
 public:
  explicit ClientDriver(std::unique_ptr<ftp::FileSystem> fs) : Fs(std::move(fs)) {}

  [[nodiscard]] common::Result<std::unique_ptr<ftp::File>> Open(std::string_view name) override {
    return Fs->Open(name);
  }
  [[nodiscard]] common::Result<std::unique_ptr<ftp::File>> OpenFile(std::string_view name, unsigned flags,
                                                                    std::uint32_t perm) override {
    return Fs->OpenFile(name, flags, perm);
  }
  [[nodiscard]] common::Result<ftp::FileInfo> Stat(std::string_view name) override { return Fs->Stat(name); }
  [[nodiscard]] common::Status Mkdir(std::string_view name, std::uint32_t perm) override {
    return Fs->Mkdir(name, perm);
  }
  [[nodiscard]] common::Status MkdirAll(std::string_view path, std::uint32_t perm) override {
    return Fs->MkdirAll(path, perm);
  }
  [[nodiscard]] common::Status Remove(std::string_view name) override { return Fs->Remove(name); }
  [[nodiscard]] common::Status RemoveAll(std::string_view path) override { return Fs->RemoveAll(path); }
  [[nodiscard]] common::Status Rename(std::string_view from, std::string_view to) override {
    return Fs->Rename(from, to);
  }
  [[nodiscard]] common::Status Chmod(std::string_view name, std::uint32_t mode) override {
    return Fs->Chmod(name, mode);
  }
  [[nodiscard]] common::Status Chown(std::string_view name, int uid, int gid) override {
    return Fs->Chown(name, uid, gid);
  }
  [[nodiscard]] common::Status Chtimes(std::string_view name, ftp::FileTime atime,
                                       ftp::FileTime mtime) override {
    return Fs->Chtimes(name, atime, mtime);
  }
  [[nodiscard]] std::string Name() const override { return Fs->Name(); }

  std::unique_ptr<ftp::FileSystem> Fs;
};

class Driver final : public ftp::Driver {
 public:
  // Listen address from ZOLT_DRIVER_LISTEN_ADDR (default "0.0.0.0:921"), TLS offered but not demanded,
  // 900 s idle time-out, 30 s to open a data connection, active mode from port 20, origin checks on.
  [[nodiscard]] common::Result<ftp::Settings> GetSettings() override;
  // "Client connected".
  [[nodiscard]] common::Result<std::string> ClientConnected(ftp::ClientContext& ctx) override;
  // One info line "Client disconnected" on the "ftp_driver" logger.
  void ClientDisconnected(ftp::ClientContext& ctx) override;
  // A ClientDriver on a fresh view of `records`, or "invalid user or pass".
  [[nodiscard]] common::Result<std::unique_ptr<ftp::FileSystem>> AuthUser(ftp::ClientContext& ctx,
                                                                          std::string_view user,
                                                                          std::string_view pass) override;
  // A fresh context from cert.pem and key.pem of the working directory (see loadTLSContext).
  [[nodiscard]] common::Result<std::shared_ptr<ftp::TlsConfig>> GetTLSConfig() override;
};

}  // namespace ftpserver

#pragma once
// Host-file plumbing of the confined view: an owned descriptor, an open file behind ftp::File, and the
// translation of a stat record and of errno into the component's types.

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "ftp/filesystem.hpp"

namespace ftpserver {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// "<op> <name>: <system text of err>".
[[nodiscard]] common::Error systemError(std::string_view op, std::string_view name, int err);

[[nodiscard]] ftp::FileInfo fileInfoOf(std::string name, const struct stat& st);

// An open file or directory of the view. `name` is the FTP path it was opened under.
[[nodiscard]] std::unique_ptr<ftp::File> makeHostFile(UniqueFd fd, std::string name);

}  // namespace ftpserver

#pragma once
// The file system of one login, as the FTP server component uses it.
//
// Paths handed to a FileSystem are always absolute in FTP terms ("/", "/a/b.txt"): the component has
// resolved them against the login's current directory and cleaned them so that ".." never climbs above
// "/". Everything else (where "/" lies on disk, what may be reached) is the implementation's decision.
//
// A FileSystem lives as long as its login's control connection and is used by that connection's tasks one
// call at a time (never concurrently). A File is used by one transfer at a time and is closed by the
// component on every way out; its destructor must release it as well. A transfer's Read, Write and Close
// run on a worker thread of the component (still one call at a time), so that a slow disk does not hold
// up other connections.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace ftp {

using FileTime = std::chrono::system_clock::time_point;

struct FileInfo {
  std::string name;        // base name (for Readdir entries) or the name as given (for Stat)
  std::int64_t size = 0;   // bytes
  std::uint32_t mode = 0;  // permission bits, e.g. 0644
  bool is_dir = false;
  FileTime mtime{};  // last modification, an instant (shown in UTC or the server's zone)
};

// Flags of OpenFile; combine with |.
enum OpenFlags : unsigned {
  kOpenRead = 1u << 0,
  kOpenWrite = 1u << 1,
  kOpenCreate = 1u << 2,    // create when missing
  kOpenTruncate = 1u << 3,  // cut to length 0
  kOpenAppend = 1u << 4,    // every write goes to the end
};

enum class Whence { Set, Current, End };

// An open file or directory.
class File {
 public:
  virtual ~File() = default;

  // The name it was opened under, as the file system reports it.
  [[nodiscard]] virtual std::string Name() const = 0;
  // Up to buf.size() bytes; 0 at the end of the file.
  [[nodiscard]] virtual common::Result<std::size_t> Read(std::span<char> buf) = 0;
  // All of data, or an error.
  [[nodiscard]] virtual common::Status Write(std::span<const char> data) = 0;
  // The new offset from the start.
  [[nodiscard]] virtual common::Result<std::int64_t> Seek(std::int64_t offset, Whence whence) = 0;
  // The entries of an open directory (without "." and ".."), in no particular order.
  [[nodiscard]] virtual common::Result<std::vector<FileInfo>> Readdir() = 0;
  [[nodiscard]] virtual common::Result<FileInfo> Stat() = 0;
  // Releases the file; a write error that surfaces only now is reported here.
  [[nodiscard]] virtual common::Status Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens for reading, or a directory for listing.
  [[nodiscard]] virtual common::Result<std::unique_ptr<File>> Open(std::string_view name) = 0;
  // flags: OpenFlags; perm: permission bits for a file that is created.
  [[nodiscard]] virtual common::Result<std::unique_ptr<File>> OpenFile(std::string_view name, unsigned flags,
                                                                       std::uint32_t perm) = 0;
  [[nodiscard]] virtual common::Result<FileInfo> Stat(std::string_view name) = 0;
  [[nodiscard]] virtual common::Status Mkdir(std::string_view name, std::uint32_t perm) = 0;
  [[nodiscard]] virtual common::Status MkdirAll(std::string_view path, std::uint32_t perm) = 0;
  // A file or an empty directory.
  [[nodiscard]] virtual common::Status Remove(std::string_view name) = 0;
  [[nodiscard]] virtual common::Status RemoveAll(std::string_view path) = 0;
  [[nodiscard]] virtual common::Status Rename(std::string_view from, std::string_view to) = 0;
  [[nodiscard]] virtual common::Status Chmod(std::string_view name, std::uint32_t mode) = 0;
  [[nodiscard]] virtual common::Status Chown(std::string_view name, int uid, int gid) = 0;
  [[nodiscard]] virtual common::Status Chtimes(std::string_view name, FileTime atime, FileTime mtime) = 0;
  // The view's name (for log lines).
  [[nodiscard]] virtual std::string Name() const = 0;
};

}  // namespace ftp

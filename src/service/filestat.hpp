#pragma once
// The few operating-system calls the record store makes, one implementation per platform
// (filestat_linux.cpp, filestat_windows.cpp). Paths are UTF-8 text, relative to the working directory
// or absolute. Error texts name the operation and the path, then the system's reason.

#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "dto/dto.hpp"

namespace service {

struct FileTimes {
  dto::UtcTime lastWrite;
  std::optional<dto::UtcTime> creation;  // absent where the file system reports none
};

// The file's last-write and creation times in 100 ns ticks (finer resolutions truncated), following
// symbolic links.
[[nodiscard]] common::Result<FileTimes> GetFileTimes(const std::string& path);

// The later of creation and last-write time (the last-write time alone when there is no creation time).
[[nodiscard]] inline dto::UtcTime LaterOf(const FileTimes& times) {
  return times.creation && *times.creation > times.lastWrite ? *times.creation : times.lastWrite;
}

// The file time the store works with: LaterOf(GetFileTimes(path)) with the local zone offset of that
// instant.
[[nodiscard]] common::Result<dto::Instant> getFileCreationOrModTime(const std::string& path);

// The names of all entries of a directory except "." and "..", in the order the file system gives
// them. The error says which step failed so callers can report opening apart from reading.
struct ListError {
  enum class Step { Open, Read } step;
  common::Error error;
};
[[nodiscard]] std::expected<std::vector<std::string>, ListError> ListDirectory(const std::string& path);

// Creates one directory (permission bits 0777 narrowed by the umask). `alreadyExists` is set instead of
// an error when something of that name is there already.
[[nodiscard]] common::Status MakeDirectory(const std::string& path, bool& alreadyExists);

// Renames `from` to `to` within one file system, failing rather than replacing an existing `to`.
[[nodiscard]] common::Status RenameNoReplace(const std::string& from, const std::string& to);

}  // namespace service

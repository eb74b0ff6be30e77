// File times, directory listing, directory creation and the non-replacing rename on Linux.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "service/filestat.hpp"
#include "service/localtime.hpp"

namespace service {
namespace {

common::Error SystemError(std::string_view operation, const std::string& path, int error) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += std::strerror(error);
  return common::Error(std::move(text));
}

// tv_sec counts from the Unix epoch. For example, 3 s and 1,234,567 ns become 30,000,000 + 12,345
// = 30,012,345 ticks.
dto::UtcTime ToUtc(const struct statx_timestamp& ts) {
  // 100 ns ticks; the nanoseconds below a tick are dropped.
  return dto::UtcTime{dto::Ticks{static_cast<std::int64_t>(ts.tv_sec) * 10'000'000 + ts.tv_nsec / 100}};
}

}  // namespace

// With no flags, statx follows a symbolic link to its target, and AT_FDCWD makes a relative path
// resolve against the working directory. STATX_BTIME is only requested: the returned mask says
// whether it was filled.
common::Result<FileTimes> GetFileTimes(const std::string& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &st) != 0) {
    return common::Fail(SystemError("stat", path, errno));
  }
  // Creation starts absent and is set only below, so a caller can tell "no birth time" from a real
  // one.
  FileTimes times{.lastWrite = ToUtc(st.stx_mtime), .creation = std::nullopt};
  // Not every file system keeps a birth time; statx says whether this one did.
  if (st.stx_mask & STATX_BTIME) times.creation = ToUtc(st.stx_btime);
  return times;
}

// The later time is chosen before the local offset is applied, so the offset is the one valid at
// that instant.
common::Result<dto::Instant> getFileCreationOrModTime(const std::string& path) {
  auto times = GetFileTimes(path);
  if (!times) return common::Fail(std::move(times.error()));
  return LocalInstant(LaterOf(*times));
}

std::expected<std::vector<std::string>, ListError> ListDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return std::unexpected(ListError{ListError::Step::Open, SystemError("open", path, errno)});
  }
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only a reset errno tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // Saved before closedir, which may change errno.
      const int error = errno;
      ::closedir(dir);
      if (error != 0) {
        return std::unexpected(ListError{ListError::Step::Read, SystemError("readdirent", path, error)});
      }
      return names;
    }
    // Copied into names before the next readdir call, which may reuse the entry's storage.
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
}

common::Status MakeDirectory(const std::string& path, bool& alreadyExists) {
  alreadyExists = false;
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  // EEXIST is reported for any entry of that name, including a plain file, so alreadyExists does
  // not prove a directory.
  if (errno == EEXIST) {
    alreadyExists = true;
    return {};
  }
  return common::Fail(SystemError("mkdir", path, errno));
}

common::Status RenameNoReplace(const std::string& from, const std::string& to) {
  // Plain rename() would silently replace a file already archived under the same name.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // Kept before the string is built, since the allocations could change errno.
  const int error = errno;
  return common::Fail(common::Error("rename " + from + " " + to + ": " + std::strerror(error)));
}

}  // namespace service

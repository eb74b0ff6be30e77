/*
 * Wraps host file descriptors. UniqueFd owns one descriptor and closes it when destroyed or
 * reassigned. systemError turns an errno into the text "op name: message". fileInfoOf maps a stat
 * result to FTP file info. HostFile implements the FTP File interface on one owned descriptor;
 * makeHostFile is the only way to create one.
 */
#include "ftpserver/host_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace ftpserver {

// The held descriptor is closed before the other's is taken, so each descriptor keeps a single
// owner; the self-check stops a self-move from closing the descriptor it would keep.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Example: ("open", "/a.txt", ENOENT) gives "open /a.txt: No such file or directory".
common::Error systemError(std::string_view op, std::string_view name, int err) {
  std::string text(op);
  text += ' ';
  text += name;
  text += ": ";
  text += std::strerror(err);
  return common::Error(std::move(text));
}

ftp::FileInfo fileInfoOf(std::string name, const struct stat& st) {
  using namespace std::chrono;
  ftp::FileInfo info;
  info.name = std::move(name);
  info.size = st.st_size;
  // Permission, setuid, setgid and sticky bits are kept; the file type survives only as is_dir.
  info.mode = st.st_mode & 07777;
  info.is_dir = S_ISDIR(st.st_mode);
  info.mtime = ftp::FileTime(
      duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
  return info;
}

namespace {

// Example: "/a/b.txt" gives "b.txt", while "/" or "dir/" leave an empty base and give "/".
std::string baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(base.empty() ? "/" : base);
}

class HostFile final : public ftp::File {
 public:
  HostFile(UniqueFd fd, std::string name) : fd_(std::move(fd)), name_(std::move(name)) {}

  std::string Name() const override { return name_; }

  common::Result<std::size_t> Read(std::span<char> buf) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), buf.data(), buf.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return common::Fail(systemError("read", name_, errno));
    }
  }

  common::Status Write(std::span<const char> data) override {
    while (!data.empty()) {
      const ssize_t n = ::write(fd_.get(), data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return common::Fail(systemError("write", name_, errno));
      }
      // After a short write, the loop continues with the remaining bytes, so Write returns only
      // when all of the data is written or an error occurs.
      data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  common::Result<std::int64_t> Seek(std::int64_t offset, ftp::Whence whence) override {
    const int how = whence == ftp::Whence::Set       ? SEEK_SET
                    : whence == ftp::Whence::Current ? SEEK_CUR
                                                     : SEEK_END;
    const off_t at = ::lseek(fd_.get(), offset, how);
    if (at < 0) return common::Fail(systemError("seek", name_, errno));
    return static_cast<std::int64_t>(at);
  }

  // Entries are described without following links, so a listing says nothing about what a link points to.
  common::Result<std::vector<ftp::FileInfo>> Readdir() override {
    // The duplicate shares its file offset with fd_. rewinddir therefore restarts the listing on
    // every call, and closedir closes only the duplicate, leaving fd_ open.
    UniqueFd copy(::dup(fd_.get()));
    if (!copy.valid()) return common::Fail(systemError("readdir", name_, errno));
    DIR* dir = ::fdopendir(copy.get());
    if (dir == nullptr) return common::Fail(systemError("readdir", name_, errno));
    copy.release();  // owned by `dir` now
    ::rewinddir(dir);
    std::vector<ftp::FileInfo> entries;
    int err = 0;
    for (;;) {
      // errno is cleared first because a null return means both end of directory (errno still 0)
      // and failure.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) {
        err = errno;
        break;
      }
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      struct stat st {};
      // An entry removed between readdir and fstatat is simply not listed.
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      entries.push_back(fileInfoOf(entry->d_name, st));
    }
    ::closedir(dir);
    if (err != 0) return common::Fail(systemError("readdir", name_, err));
    return entries;
  }

  common::Result<ftp::FileInfo> Stat() override {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return common::Fail(systemError("stat", name_, errno));
    return fileInfoOf(baseName(name_), st);
  }

  common::Status Close() override {
    // Once closed, fd_ is invalid, so a second Close reports EBADF instead of closing a reused
    // descriptor number.
    if (!fd_.valid()) return common::Fail(systemError("close", name_, EBADF));
    // The descriptor is gone after close() whatever it returns, so it must not be closed again.
    if (::close(fd_.release()) != 0 && errno != EINTR)
      return common::Fail(systemError("close", name_, errno));
    return {};
  }

 private:
  UniqueFd fd_;
  std::string name_;
};

}  // namespace

std::unique_ptr<ftp::File> makeHostFile(UniqueFd fd, std::string name) {
  return std::make_unique<HostFile>(std::move(fd), std::move(name));
}

}  // namespace ftpserver

#include "ftpserver/confined_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "ftpserver/host_file.hpp"

namespace ftpserver {
namespace {

constexpr std::string_view kLexicalRoot = "records";

// Lexical cleaning of a slash-separated path: no empty or "." components, ".." removes the component
// before it (or stays at the front of a relative path, or vanishes at the root of an absolute one).
std::string cleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

bool namesDrive(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  return name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// openat2 refuses to leave `dirfd` through "..", absolute links, relative links or /proc magic links.
int openBeneath(int dirfd, const std::string& rel, int flags, mode_t mode = 0) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    // EAGAIN: a concurrent rename or mount made the kernel unsure; it asks for a retry.
    if ((errno == EINTR || errno == EAGAIN) && attempt < 16) continue;
    return -1;
  }
}

// A refused escape reads like any missing file.
int visibleErrno(int err) { return err == EXDEV ? ENOENT : err; }

common::Error refused(std::string_view op, std::string_view name) { return systemError(op, name, ENOENT); }

int hostFlags(unsigned flags) {
  const bool read = (flags & ftp::kOpenRead) != 0;
  const bool write = (flags & (ftp::kOpenWrite | ftp::kOpenAppend)) != 0;
  int out = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if ((flags & ftp::kOpenCreate) != 0) out |= O_CREAT;
  if ((flags & ftp::kOpenTruncate) != 0) out |= O_TRUNC;
  if ((flags & ftp::kOpenAppend) != 0) out |= O_APPEND;
  return out;
}

struct ParentAndBase {
  std::string parent;  // below the root; "." for the root
  std::string base;    // one component, never "." or ".."
};

ParentAndBase split(const std::string& rel) {
  const auto slash = rel.rfind('/');
  if (slash == std::string::npos) return {".", rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

timespec toTimespec(ftp::FileTime t) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (ts.tv_nsec < 0) {
    ts.tv_nsec += 1'000'000'000;
    ts.tv_sec -= 1;
  }
  return ts;
}

// Removes `base` in `parentFd` and, for a directory, everything below it; links are removed, not followed.
int removeTree(int parentFd, const char* base) {
  if (::unlinkat(parentFd, base, 0) == 0) return 0;
  if (errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  UniqueFd dirFd(::openat(parentFd, base, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dirFd.valid()) return errno == ENOENT ? 0 : errno;
  DIR* dir = ::fdopendir(dirFd.get());
  if (dir == nullptr) return errno;
  const int fd = dirFd.release();
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    err = removeTree(fd, entry->d_name);
    if (err != 0) break;
  }
  ::closedir(dir);
  if (err != 0) return err;
  if (::unlinkat(parentFd, base, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace

std::optional<std::string> confinePath(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || name.find('\\') != std::string_view::npos)
    return std::nullopt;
  if (namesDrive(name)) return std::nullopt;
  std::string joined(kLexicalRoot);
  joined += '/';
  joined += name;
  const std::string cleaned = cleanPath(joined);
  if (cleaned == kLexicalRoot) return ".";
  // A plain prefix test would let "records2/x" (from "../records2/x") through as if it were inside.
  if (cleaned.size() > kLexicalRoot.size() && cleaned.starts_with(kLexicalRoot) &&
      cleaned[kLexicalRoot.size()] == '/') {
    return cleaned.substr(kLexicalRoot.size() + 1);
  }
  return std::nullopt;
}

ConfinedFs::ConfinedFs(std::string root) : root_(std::move(root)) {}

std::string ConfinedFs::Name() const { return "ConfinedFs(" + root_ + ")"; }

namespace {

// The view's root and the checked relative path of one operation.
struct Target {
  UniqueFd root;
  std::string rel;
};

// `shown`: the name errors carry, when it is not `name` itself.
common::Result<Target> target(const std::string& rootDir, std::string_view op, std::string_view name,
                              std::string_view shown = {}) {
  if (shown.empty()) shown = name;
  auto rel = confinePath(name);
  if (!rel) return common::Fail(refused(op, shown));
  UniqueFd root(::open(rootDir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return common::Fail(systemError(op, shown, errno));
  return Target{std::move(root), std::move(*rel)};
}

// The target's parent directory, resolved beneath the root, and the last component.
struct ParentTarget {
  UniqueFd parent;
  std::string base;
};

common::Result<ParentTarget> parentTarget(const std::string& rootDir, std::string_view op,
                                          std::string_view name, std::string_view shown = {}) {
  if (shown.empty()) shown = name;
  auto t = target(rootDir, op, name, shown);
  if (!t) return common::Fail(std::move(t.error()));
  // The root itself has no parent inside the view: it can be neither removed nor renamed nor created.
  if (t->rel == ".") return common::Fail(systemError(op, shown, op == "mkdir" ? EEXIST : EBUSY));
  auto [parent, base] = split(t->rel);
  UniqueFd parentFd(openBeneath(t->root.get(), parent, O_PATH | O_DIRECTORY));
  if (!parentFd.valid()) return common::Fail(systemError(op, shown, visibleErrno(errno)));
  return ParentTarget{std::move(parentFd), std::move(base)};
}

// An O_PATH descriptor of the target itself (links inside the root followed).
common::Result<UniqueFd> pathFd(const std::string& rootDir, std::string_view op, std::string_view name) {
  auto t = target(rootDir, op, name);
  if (!t) return common::Fail(std::move(t.error()));
  UniqueFd fd(openBeneath(t->root.get(), t->rel, O_PATH));
  if (!fd.valid()) return common::Fail(systemError(op, name, visibleErrno(errno)));
  return fd;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

common::Result<std::unique_ptr<ftp::File>> ConfinedFs::Open(std::string_view name) {
  return OpenFile(name, ftp::kOpenRead, 0);
}

common::Result<std::unique_ptr<ftp::File>> ConfinedFs::OpenFile(std::string_view name, unsigned flags,
                                                                std::uint32_t perm) {
  auto t = target(root_, "open", name);
  if (!t) return common::Fail(std::move(t.error()));
  UniqueFd fd(openBeneath(t->root.get(), t->rel, hostFlags(flags), perm));
  if (!fd.valid()) return common::Fail(systemError("open", name, visibleErrno(errno)));
  return makeHostFile(std::move(fd), std::string(name));
}

common::Result<ftp::FileInfo> ConfinedFs::Stat(std::string_view name) {
  auto fd = pathFd(root_, "stat", name);
  if (!fd) return common::Fail(std::move(fd.error()));
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) return common::Fail(systemError("stat", name, errno));
  return fileInfoOf(std::string(name), st);
}

common::Status ConfinedFs::Mkdir(std::string_view name, std::uint32_t perm) {
  auto p = parentTarget(root_, "mkdir", name);
  if (!p) return common::Fail(std::move(p.error()));
  if (::mkdirat(p->parent.get(), p->base.c_str(), perm) != 0)
    return common::Fail(systemError("mkdir", name, errno));
  return {};
}

common::Status ConfinedFs::MkdirAll(std::string_view path, std::uint32_t perm) {
  auto t = target(root_, "mkdir", path);
  if (!t) return common::Fail(std::move(t.error()));
  if (t->rel == ".") return {};
  // Each level is resolved beneath the root again, so a link among the levels cannot lead outside.
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = t->rel.find('/', end + 1);
    const std::string prefix = t->rel.substr(0, end);
    UniqueFd existing(openBeneath(t->root.get(), prefix, O_PATH | O_DIRECTORY));
    if (existing.valid()) continue;
    if (errno != ENOENT) return common::Fail(systemError("mkdir", path, visibleErrno(errno)));
    auto [parent, base] = split(prefix);
    UniqueFd parentFd(openBeneath(t->root.get(), parent, O_PATH | O_DIRECTORY));
    if (!parentFd.valid()) return common::Fail(systemError("mkdir", path, visibleErrno(errno)));
    if (::mkdirat(parentFd.get(), base.c_str(), perm) != 0 && errno != EEXIST) {
      return common::Fail(systemError("mkdir", path, errno));
    }
  }
  return {};
}

common::Status ConfinedFs::Remove(std::string_view name) {
  auto p = parentTarget(root_, "remove", name);
  if (!p) return common::Fail(std::move(p.error()));
  if (::unlinkat(p->parent.get(), p->base.c_str(), 0) == 0) return {};
  if (errno == EISDIR || errno == EPERM) {
    if (::unlinkat(p->parent.get(), p->base.c_str(), AT_REMOVEDIR) == 0) return {};
  }
  return common::Fail(systemError("remove", name, errno));
}

common::Status ConfinedFs::RemoveAll(std::string_view path) {
  auto p = parentTarget(root_, "remove", path);
  if (!p) {
    // As for a removal of something that is already gone, a missing path is no error.
    if (p.error() == refused("remove", path)) return {};
    return common::Fail(std::move(p.error()));
  }
  if (const int err = removeTree(p->parent.get(), p->base.c_str()); err != 0) {
    return common::Fail(systemError("remove", path, err));
  }
  return {};
}

common::Status ConfinedFs::Rename(std::string_view from, std::string_view to) {
  // Errors name both paths, so a refused destination is not mistaken for a missing source.
  const std::string both = std::string(from) + " " + std::string(to);
  auto source = parentTarget(root_, "rename", from, both);
  if (!source) return common::Fail(std::move(source.error()));
  auto dest = parentTarget(root_, "rename", to, both);
  if (!dest) return common::Fail(std::move(dest.error()));
  if (::renameat(source->parent.get(), source->base.c_str(), dest->parent.get(), dest->base.c_str()) != 0) {
    return common::Fail(systemError("rename", both, errno));
  }
  return {};
}

// chmod and utimensat have no form that acts on an O_PATH descriptor on every supported kernel, so they
// go through the descriptor's /proc entry, which names exactly the file that was resolved beneath the root.
common::Status ConfinedFs::Chmod(std::string_view name, std::uint32_t mode) {
  auto fd = pathFd(root_, "chmod", name);
  if (!fd) return common::Fail(std::move(fd.error()));
  if (::chmod(procPath(fd->get()).c_str(), mode & 07777) != 0)
    return common::Fail(systemError("chmod", name, errno));
  return {};
}

common::Status ConfinedFs::Chown(std::string_view name, int uid, int gid) {
  auto fd = pathFd(root_, "chown", name);
  if (!fd) return common::Fail(std::move(fd.error()));
  if (::fchownat(fd->get(), "", static_cast<uid_t>(uid), static_cast<gid_t>(gid), AT_EMPTY_PATH) != 0) {
    return common::Fail(systemError("chown", name, errno));
  }
  return {};
}

common::Status ConfinedFs::Chtimes(std::string_view name, ftp::FileTime atime, ftp::FileTime mtime) {
  auto fd = pathFd(root_, "chtimes", name);
  if (!fd) return common::Fail(std::move(fd.error()));
  const timespec times[2] = {toTimespec(atime), toTimespec(mtime)};
  if (::utimensat(AT_FDCWD, procPath(fd->get()).c_str(), times, 0) != 0) {
    return common::Fail(systemError("chtimes", name, errno));
  }
  return {};
}

}  // namespace ftpserver

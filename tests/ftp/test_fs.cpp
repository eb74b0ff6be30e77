/*
 * Provides test doubles for the ftp component. DirFileSystem carries out each ftp::FileSystem call
 * as a POSIX call on a path made by appending the name to a root directory. DirFile wraps one open
 * descriptor. TestDriver counts connects and disconnects, accepts only the configured user and
 * password, and gives each successful login a new DirFileSystem on the configured root. It builds
 * a TLS server context from cert.pem and key.pem in tls_dir when one is set.
 */
#include "test_fs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ssl.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/asio.hpp"

namespace ftp_test {
namespace {

using common::Fail;

// Formats the errno value current at the time of the call.
std::string Errno(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

// Keeps only the permission and special bits, and cuts mtime to whole seconds by dropping the
// nanosecond part.
ftp::FileInfo InfoFrom(const struct stat& st, std::string name) {
  ftp::FileInfo info;
  info.name = std::move(name);
  info.size = st.st_size;
  info.mode = st.st_mode & 07777;
  info.is_dir = S_ISDIR(st.st_mode);
  info.mtime = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
  return info;
}

// Owns fd_ and closes it on destruction unless Close already did. full_ is kept because Readdir
// opens the directory again by path.
class DirFile final : public ftp::File {
 public:
  DirFile(int fd, std::string name, std::string full)
      : fd_(fd), name_(std::move(name)), full_(std::move(full)) {}
  ~DirFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Name() const override { return name_; }
  common::Result<std::size_t> Read(std::span<char> buf) override {
    // A single read call: it may return fewer bytes than asked, and 0 at end of file.
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n < 0) return Fail(Errno("read " + name_));
    return static_cast<std::size_t>(n);
  }
  common::Status Write(std::span<const char> data) override {
    while (!data.empty()) {
      // write may take only part of the data, so the loop continues from where it stopped until
      // nothing is left.
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) return Fail(Errno("write " + name_));
      data = data.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }
  common::Result<std::int64_t> Seek(std::int64_t offset, ftp::Whence whence) override {
    int w = whence == ftp::Whence::Set ? SEEK_SET : whence == ftp::Whence::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, offset, w);
    if (r < 0) return Fail(Errno("seek " + name_));
    return static_cast<std::int64_t>(r);
  }
  common::Result<std::vector<ftp::FileInfo>> Readdir() override {
    // Entries are stat'ed relative to the open directory, following symlinks, and entries whose
    // stat fails are left out of the list.
    DIR* d = ::opendir(full_.c_str());
    if (!d) return Fail(Errno("readdir " + name_));
    std::vector<ftp::FileInfo> out;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      struct stat st {};
      if (::fstatat(dirfd(d), e->d_name, &st, 0) == 0) out.push_back(InfoFrom(st, n));
    }
    ::closedir(d);
    return out;
  }
  common::Result<ftp::FileInfo> Stat() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Fail(Errno("stat " + name_));
    return InfoFrom(st, name_);
  }
  common::Status Close() override {
    int fd = fd_;
    // fd_ is cleared before closing, so the destructor never closes the same descriptor again,
    // even when close fails.
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) return Fail(Errno("close " + name_));
    return {};
  }

 private:
  int fd_;
  std::string name_;
  std::string full_;
};

class DirFileSystem final : public ftp::FileSystem {
 public:
  explicit DirFileSystem(std::string root) : root_(std::move(root)) {}

  common::Result<std::unique_ptr<ftp::File>> Open(std::string_view name) override {
    return OpenFile(name, ftp::kOpenRead, 0);
  }
  common::Result<std::unique_ptr<ftp::File>> OpenFile(std::string_view name, unsigned flags,
                                                      std::uint32_t perm) override {
    // Write together with read gives O_RDWR, write alone gives O_WRONLY, and anything else
    // O_RDONLY.
    int f = (flags & ftp::kOpenWrite) ? ((flags & ftp::kOpenRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (flags & ftp::kOpenCreate) f |= O_CREAT;
    if (flags & ftp::kOpenTruncate) f |= O_TRUNC;
    if (flags & ftp::kOpenAppend) f |= O_APPEND;
    std::string full = Full(name);
    // perm only takes effect when O_CREAT creates the file.
    int fd = ::open(full.c_str(), f | O_CLOEXEC, perm);
    if (fd < 0) return Fail(Errno("open " + std::string(name)));
    return std::make_unique<DirFile>(fd, std::string(name), full);
  }
  common::Result<ftp::FileInfo> Stat(std::string_view name) override {
    struct stat st {};
    if (::stat(Full(name).c_str(), &st) != 0) return Fail(Errno("stat " + std::string(name)));
    return InfoFrom(st, std::string(name));
  }
  common::Status Mkdir(std::string_view name, std::uint32_t perm) override {
    if (::mkdir(Full(name).c_str(), perm) != 0) return Fail(Errno("mkdir " + std::string(name)));
    return {};
  }
  // The permission argument is ignored; create_directories uses its default mode.
  common::Status MkdirAll(std::string_view path, std::uint32_t) override {
    std::error_code ec;
    std::filesystem::create_directories(Full(path), ec);
    if (ec) return Fail("mkdir " + std::string(path) + ": " + ec.message());
    return {};
  }
  common::Status Remove(std::string_view name) override {
    if (::remove(Full(name).c_str()) != 0) return Fail(Errno("remove " + std::string(name)));
    return {};
  }
  common::Status RemoveAll(std::string_view path) override {
    std::error_code ec;
    std::filesystem::remove_all(Full(path), ec);
    if (ec) return Fail("remove " + std::string(path) + ": " + ec.message());
    return {};
  }
  common::Status Rename(std::string_view from, std::string_view to) override {
    if (::rename(Full(from).c_str(), Full(to).c_str()) != 0)
      return Fail(Errno("rename " + std::string(from)));
    return {};
  }
  common::Status Chmod(std::string_view name, std::uint32_t mode) override {
    if (::chmod(Full(name).c_str(), mode) != 0) return Fail(Errno("chmod " + std::string(name)));
    return {};
  }
  common::Status Chown(std::string_view name, int uid, int gid) override {
    if (::chown(Full(name).c_str(), uid, gid) != 0) return Fail(Errno("chown " + std::string(name)));
    return {};
  }
  common::Status Chtimes(std::string_view name, ftp::FileTime atime, ftp::FileTime mtime) override {
    // Sub-second parts of both times are dropped.
    auto ts = [](ftp::FileTime t) {
      auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
      return timespec{static_cast<time_t>(s), 0};
    };
    timespec times[2] = {ts(atime), ts(mtime)};
    if (::utimensat(AT_FDCWD, Full(name).c_str(), times, 0) != 0)
      return Fail(Errno("chtimes " + std::string(name)));
    return {};
  }
  std::string Name() const override { return "dir:" + root_; }

 private:
  // No separator is added: root "/tmp/r" with name "/a" gives "/tmp/r/a", while "a" would give
  // "/tmp/ra".
  std::string Full(std::string_view name) const { return root_ + std::string(name); }
  std::string root_;
};

common::Result<std::string> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("open " + path + ": " + std::strerror(errno));
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::unique_ptr<ftp::FileSystem> MakeDirFileSystem(std::string root) {
  return std::make_unique<DirFileSystem>(std::move(root));
}

common::Result<std::string> TestDriver::ClientConnected(ftp::ClientContext&) {
  ++connected;
  // The session sends this text as its 220 greeting.
  return std::string("Client connected");
}

void TestDriver::ClientDisconnected(ftp::ClientContext&) { ++disconnected; }

common::Result<std::unique_ptr<ftp::FileSystem>> TestDriver::AuthUser(ftp::ClientContext&,
                                                                      std::string_view user,
                                                                      std::string_view pass) {
  // Both must match exactly. Each success opens a new DirFileSystem on the same root, so all
  // logins see the same files.
  if (user != options_.user || pass != options_.pass) return Fail("invalid user or pass");
  return MakeDirFileSystem(options_.root);
}

common::Result<std::shared_ptr<ftp::TlsConfig>> TestDriver::GetTLSConfig() {
  // Without tls_dir, TLS setup fails.
  if (options_.tls_dir.empty()) return Fail("no TLS configured");
  auto cert = ReadWhole(options_.tls_dir + "/cert.pem");
  if (!cert) return Fail(common::Error::Wrap("could not load cert file", cert.error()));
  auto key = ReadWhole(options_.tls_dir + "/key.pem");
  if (!key) return Fail(common::Error::Wrap("could not load key file", key.error()));
  namespace ssl = boost::asio::ssl;
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  boost::system::error_code ec;
  // Turns off SSLv2, SSLv3, TLS 1.0 and TLS 1.1.
  ctx->set_options(ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                   ssl::context::no_tlsv1_1);
  ctx->use_certificate_chain(boost::asio::buffer(*cert), ec);
  // The key is only tried when the chain loaded, and a failure at either step gives the same
  // "could not parse key pairs" error.
  if (!ec) ctx->use_private_key(boost::asio::buffer(*key), ssl::context::pem, ec);
  if (ec) return Fail(common::Error::Wrap("could not parse key pairs", common::Error(ec.message())));
  return ctx;
}

}  // namespace ftp_test

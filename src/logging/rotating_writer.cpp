/*
 * Appends whole lines to one log file under mu_, opening the file on first use. It renames the
 * file to a timestamped backup once the next line would push it past the size limit. Each open or
 * rotation wakes one background thread that deletes old backups through CleanBackups, and triggers
 * that arrive during a run collapse into one more run. Write paths take mu_ and then cleanupMu_
 * inside triggerCleanup; the clean-up thread takes only cleanupMu_.
 */
#include "logging/rotating_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "logging/backups.hpp"

namespace logging {
namespace {

constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC;
constexpr mode_t kFileMode = 0644;

// Two rotations within one millisecond would give the same backup name and the rename would silently
// replace the earlier backup; moving the name time on by a millisecond keeps every backup.
std::filesystem::path freeBackupPath(const std::filesystem::path& logPath,
                                     std::chrono::system_clock::time_point t) {
  constexpr int kAttempts = 1000;
  std::filesystem::path candidate = BackupPath(logPath, t);
  // Tries t, then t+1 ms and so on up to t+999 ms. A name counts as free only when lstat fails
  // with ENOENT.
  for (int i = 1; i < kAttempts; ++i) {
    struct stat st;
    if (::lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) break;
    candidate = BackupPath(logPath, t + std::chrono::milliseconds{i});
  }
  return candidate;
}

}  // namespace

RotatingWriter::RotatingWriter(WriterOptions options) : options_(std::move(options)) {}

RotatingWriter::~RotatingWriter() {
  {
    std::lock_guard lock(cleanupMu_);
    stopping_ = true;
  }
  cleanupCv_.notify_all();
  if (cleanupThread_.joinable()) cleanupThread_.join();
  std::lock_guard lock(mu_);
  closeFile();
}

void RotatingWriter::Write(std::string_view line) {
  std::lock_guard lock(mu_);
  // A line larger than the whole limit is dropped, since even an empty file could not take it.
  if (line.size() > options_.maxSize) return;
  if (fd_ < 0 && !openExistingOrNew(line.size())) return;
  // For example, with maxSize 100, 90 bytes written and a 20-byte line, the file is rotated and
  // the line starts the new file.
  if (size_ + line.size() > options_.maxSize && !rotate()) return;

  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The line is lost; the next one starts again from opening the file.
      closeFile();
      return;
    }
    size_ += static_cast<std::uint64_t>(n);
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void RotatingWriter::Close() {
  std::lock_guard lock(mu_);
  closeFile();
}

bool RotatingWriter::openExistingOrNew(std::size_t lineSize) {
  triggerCleanup();
  struct stat st;
  // Only a missing file leads to a new one; any other stat failure drops this line, and the next
  // Write tries again.
  if (::stat(options_.path.c_str(), &st) != 0) {
    if (errno == ENOENT) return openNew();
    return false;
  }
  if (static_cast<std::uint64_t>(st.st_size) + lineSize >= options_.maxSize) return rotate();
  const int fd = ::open(options_.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // If the existing file cannot be opened for appending, openNew renames it aside and starts a new
  // one.
  if (fd < 0) return openNew();
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool RotatingWriter::openNew() {
  const std::filesystem::path dir = options_.path.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return false;
  }
  struct stat st;
  // lstat also detects a dangling symlink at the path, which is then renamed aside like a file.
  if (::lstat(options_.path.c_str(), &st) == 0) {
    const std::filesystem::path backup = freeBackupPath(options_.path, options_.clock());
    if (::rename(options_.path.c_str(), backup.c_str()) != 0) return false;
  }
  const int fd = ::open(options_.path.c_str(), kNewFileFlags, kFileMode);
  if (fd < 0) return false;
  fd_ = fd;
  size_ = 0;
  return true;
}

bool RotatingWriter::rotate() {
  closeFile();
  if (!openNew()) return false;
  triggerCleanup();
  return true;
}

void RotatingWriter::closeFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RotatingWriter::triggerCleanup() {
  {
    std::lock_guard lock(cleanupMu_);
    if (stopping_) return;
    cleanupPending_ = true;
    if (!cleanupThread_.joinable()) {
      try {
        cleanupThread_ = std::thread([this] { cleanupLoop(); });
      } catch (const std::system_error&) {
        // No thread now: the trigger stays pending and the next one tries again.
      }
    }
  }
  // All: WaitForCleanup() waits on the same condition.
  cleanupCv_.notify_all();
}

void RotatingWriter::cleanupLoop() {
  std::unique_lock lock(cleanupMu_);
  for (;;) {
    cleanupCv_.wait(lock, [this] { return cleanupPending_ || stopping_; });
    // Returns only when stopping_ is set and nothing is pending; a trigger still pending at stop
    // gets one last run.
    if (!cleanupPending_) return;
    cleanupPending_ = false;
    cleanupRunning_ = true;
    // Runs unlocked so that triggerCleanup and WaitForCleanup are not held up by file-system work.
    lock.unlock();
    CleanBackups(options_.path, options_.clock(), options_.maxBackups, options_.maxAge);
    lock.lock();
    cleanupRunning_ = false;
    cleanupCv_.notify_all();
  }
}

void RotatingWriter::WaitForCleanup() {
  std::unique_lock lock(cleanupMu_);
  cleanupCv_.wait(lock, [this] {
    return (!cleanupPending_ && !cleanupRunning_) || stopping_ || !cleanupThread_.joinable();
  });
}

}  // namespace logging

#pragma once
// The size-rotating log file writer behind the root logger.
//
// Write() takes one whole line and, under one lock held across the size check, any rotation and the
// write, hands it to the file in a single write call (no buffering). The file is opened on the first
// line; before that line an existing file whose size plus the line reaches the maximum is rotated first,
// and afterwards a line that would take the size past the maximum rotates first. Rotation renames the
// file to <stem>-YYYY-MM-DDThh-mm-ss.mmm<ext> (UTC) and starts an empty one. A line longer than the
// maximum, or one that meets an open or write failure, is lost; the next line opens the file again.
//
// Old backups are removed by a background task of the writer, triggered on the first line and after
// each rotation; triggers never wait and pending ones merge. Writers never wait for the clean-up.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "logging/sink.hpp"

namespace logging {

struct WriterOptions {
  std::filesystem::path path = "logs/zolt-driver.log";
  std::uint64_t maxSize = 104'857'600;
  std::size_t maxBackups = 3;
  std::chrono::system_clock::duration maxAge = std::chrono::hours{7 * 24};
  // The time used in backup names and for the age of backups.
  std::function<std::chrono::system_clock::time_point()> clock = [] {
    return std::chrono::system_clock::now();
  };
};

class RotatingWriter final : public Sink {
 public:
  explicit RotatingWriter(WriterOptions options = {});
  // Closes the file and stops the clean-up task (after the clean-up it is running, if any).
  ~RotatingWriter() override;
  RotatingWriter(const RotatingWriter&) = delete;
  RotatingWriter& operator=(const RotatingWriter&) = delete;

  void Write(std::string_view line) override;
  // Closes the file; a later Write opens it again as on the first line.
  void Close() override;

  // Blocks until no clean-up is pending or running (for tests).
  void WaitForCleanup();

 private:
  // REQUIRES: mu_ held. Each returns false when no file could be opened (fd_ stays -1).
  bool openExistingOrNew(std::size_t lineSize);
  bool openNew();
  bool rotate();
  void closeFile();

  void triggerCleanup();
  void cleanupLoop();

  const WriterOptions options_;

  std::mutex mu_;
  int fd_ = -1;             // guarded by mu_
  std::uint64_t size_ = 0;  // bytes in the open file; guarded by mu_

  // The clean-up task. cleanupMu_ is held only to change these flags, never during file-system work,
  // and never taken while waiting for mu_.
  std::mutex cleanupMu_;
  std::condition_variable cleanupCv_;
  bool cleanupPending_ = false;  // guarded by cleanupMu_
  bool cleanupRunning_ = false;  // guarded by cleanupMu_
  bool stopping_ = false;        // guarded by cleanupMu_
  std::thread cleanupThread_;    // started on the first trigger; guarded by cleanupMu_
};

}  // namespace logging

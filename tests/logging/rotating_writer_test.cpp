// The rotating writer on a real directory: when it rotates, what the clean-up keeps, open failures,
// and whole lines under concurrent writers.
#include "logging/rotating_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/backups.hpp"
#include "logging/logging.hpp"

namespace logging {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A small maximum size in bytes, so a few short lines are enough to trigger rotation.
constexpr std::uint64_t kMax = 100;
// now_ holds this value for the whole test, so every backup made by rotation is named after it and
// can be predicted with backup(kStart).
const auto kStart =
    std::chrono::system_clock::time_point{std::chrono::sys_days{std::chrono::year{2026} / 6 / 15}} + 12h +
    30min + 15s + 250ms;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

// A line of exactly n bytes ending in LF.
std::string line(std::size_t n, char fill = 'x') { return std::string(n - 1, fill) + "\n"; }

class RotatingWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zolt-logging-XXXXXX";
    // mkdtemp replaces the X's with a unique suffix and creates the directory, so each test works
    // in its own directory, which TearDown removes.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The atomic sits behind a shared_ptr so the clock lambda in the writer's options reads the
    // same value the fixture holds, without a data race if the writer calls the clock from another
    // thread.
    now_ = std::make_shared<std::atomic<std::chrono::system_clock::time_point>>(kStart);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<RotatingWriter> makeWriter(std::uint64_t maxSize = kMax, std::size_t maxBackups = 3) {
    // Copies the shared_ptr into the lambda rather than capturing this, so the clock owns its own
    // reference to the time.
    auto now = now_;
    return std::make_unique<RotatingWriter>(
        WriterOptions{.path = logPath(), .maxSize = maxSize, .maxBackups = maxBackups, .clock = [now] {
                        return now->load();
                      }});
  }
  fs::path logDir() const { return dir_ / "logs"; }
  fs::path logPath() const { return logDir() / "zolt-driver.log"; }
  fs::path backup(std::chrono::system_clock::time_point t) const { return BackupPath(logPath(), t); }

  // Lists bare file names, directories included, so a test can compare the whole contents of the
  // directory as a set.
  std::set<std::string> filesInLogs() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(logDir())) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
  std::shared_ptr<std::atomic<std::chrono::system_clock::time_point>> now_;
};

TEST_F(RotatingWriterTest, CreatesDirectoryAndFileOnFirstLineOnly) {
  auto writer = makeWriter();
  // Constructing the writer creates nothing on disk; the directory and file appear only when the
  // first line is written.
  EXPECT_FALSE(fs::exists(logDir()));
  writer->Write(line(10));
  writer->Write(line(20));
  EXPECT_EQ(readFile(logPath()), line(10) + line(20));
}

TEST_F(RotatingWriterTest, FirstLineRotatesAnExistingFileWhenSizePlusLineReachesMax) {
  struct Case {
    const char* name;
    std::size_t existing;
    bool rotates;
  };
  // For the first write to an existing file, the writer rotates when the existing size plus the
  // line reaches the maximum. 90 + 10 = 100 reaches 100 and rotates; 89 + 10 = 99 does not.
  const Case cases[] = {{"max-10 plus 10 bytes", kMax - 10, true},
                        {"max-11 plus 10 bytes", kMax - 11, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's files, so each case starts with only the file it writes.
    fs::remove_all(logDir());
    fs::create_directories(logDir());
    const std::string old(c.existing, 'o');
    writeFile(logPath(), old);

    auto writer = makeWriter();
    writer->Write(line(10));
    // Waits for the writer's clean-up to finish, so the directory listing is stable before it is
    // checked.
    writer->WaitForCleanup();
    if (c.rotates) {
      EXPECT_EQ(readFile(backup(kStart)), old);
      EXPECT_EQ(readFile(logPath()), line(10));
    } else {
      EXPECT_EQ(filesInLogs(), std::set<std::string>{"zolt-driver.log"});
      EXPECT_EQ(readFile(logPath()), old + line(10));
    }
  }
}

TEST_F(RotatingWriterTest, LaterLinesRotateOnlyWhenTheyWouldPassMax) {
  struct Case {
    const char* name;
    std::size_t lineSize;
    bool rotates;
  };
  // After nine 10-byte lines the file holds 90 bytes. A 10-byte line brings it to exactly 100 and
  // is appended. An 11-byte line would make 101, so the writer rotates first and that line starts
  // the new file. This is stricter than the first-write rule, which rotates on reaching the
  // maximum.
  const Case cases[] = {{"10 bytes fill to exactly max", 10, false}, {"11 bytes would pass max", 11, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(logDir());
    auto writer = makeWriter();
    std::string written;
    for (int i = 0; i < 9; ++i) {  // 90 bytes = max - 10
      writer->Write(line(10, static_cast<char>('a' + i)));
      written += line(10, static_cast<char>('a' + i));
    }
    writer->Write(line(c.lineSize, 'z'));
    writer->WaitForCleanup();
    if (c.rotates) {
      EXPECT_EQ(readFile(backup(kStart)), written);
      EXPECT_EQ(readFile(logPath()), line(c.lineSize, 'z'));
    } else {
      EXPECT_EQ(filesInLogs(), std::set<std::string>{"zolt-driver.log"});
      EXPECT_EQ(readFile(logPath()), written + line(c.lineSize, 'z'));
    }
  }
}

TEST_F(RotatingWriterTest, LineLongerThanMaxIsLostAndLineOfMaxIsWritten) {
  auto writer = makeWriter();
  // A 101-byte line cannot fit even in an empty file, so it is dropped and no file is created. A
  // 100-byte line fits exactly.
  writer->Write(line(kMax + 1));
  EXPECT_FALSE(fs::exists(logPath()));
  writer->Write(line(kMax));
  EXPECT_EQ(readFile(logPath()), line(kMax));
}

TEST_F(RotatingWriterTest, OpenFailureLosesTheLineAndTheNextLineRetries) {
  // A plain file at the directory's path makes opening the log fail, and the first line is lost.
  // Once that file is removed, the next write tries again and succeeds.
  writeFile(logDir(), "a plain file where the directory belongs");
  auto writer = makeWriter();
  writer->Write(line(10, 'a'));
  fs::remove(logDir());
  writer->Write(line(10, 'b'));
  EXPECT_EQ(readFile(logPath()), line(10, 'b'));
}

TEST_F(RotatingWriterTest, RotationsWithinOneMillisecondKeepEveryBackup) {
  auto writer = makeWriter(kMax, 100);
  // Each 60-byte line added to the previous 60 would pass 100, so the last four writes rotate, all
  // at the same clock time. Five files must remain, so backups named within the same millisecond
  // must not overwrite each other.
  for (char c = 'a'; c <= 'e'; ++c) writer->Write(line(60, c));  // each line after the first rotates
  writer->WaitForCleanup();
  std::string all;
  for (const std::string& name : filesInLogs()) all += readFile(logDir() / name);
  // Sorting all the bytes compares contents no matter which file each line landed in.
  std::sort(all.begin(), all.end());
  std::string expected;
  for (char c = 'a'; c <= 'e'; ++c) expected += line(60, c);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesInLogs().size(), 5u);
  EXPECT_EQ(all, expected);
}

TEST_F(RotatingWriterTest, KeepsThreeNewestBackupsByNameTimeNotFileTime) {
  fs::create_directories(logDir());
  // Name times one hour apart; file times in the opposite order.
  std::vector<fs::path> backups;
  for (int i = 1; i <= 4; ++i) {
    backups.push_back(backup(kStart - std::chrono::hours{i}));
    writeFile(backups.back(), "old\n");
    // The loop gives the oldest name the newest file time. Keeping backups[0] and [1] shows that
    // clean-up ranks backups by the time parsed from the name.
    const auto fileTime = fs::file_time_type::clock::now() - std::chrono::hours{10 - i};
    fs::last_write_time(backups.back(), fileTime);
  }
  writeFile(logPath(), std::string(kMax, 'f'));

  auto writer = makeWriter();
  writer->Write(line(10));  // rotates: five backups, of which the two oldest by name go
  writer->WaitForCleanup();
  EXPECT_EQ(filesInLogs(), (std::set<std::string>{"zolt-driver.log", backup(kStart).filename(),
                                                  backups[0].filename(), backups[1].filename()}));
}

TEST_F(RotatingWriterTest, FirstLineOfARunRemovesBackupsOlderThanSevenDaysAndNothingElse) {
  fs::create_directories(logDir());
  // These sit one second inside and one millisecond outside the seven-day limit, counted back from
  // the clock time; only the second is removed.
  const fs::path recent = backup(kStart - 7 * 24h + 1s);
  const fs::path old = backup(kStart - 7 * 24h - 1ms);
  // None of these parse as backups of zolt-driver.log, because of a wrong suffix, extension,
  // month, stem or missing milliseconds. Age clean-up must leave them even though their dates are
  // old.
  const std::vector<std::string> others = {"zolt-driver.log.1",
                                           "zolt-driver-2020-01-01T00-00-00.000.txt",
                                           "zolt-driver-2020-13-01T00-00-00.000.log",
                                           "other-2020-01-01T00-00-00.000.log",
                                           "zolt-driver-2020-01-01T00-00-00.log",
                                           "notes.txt"};
  writeFile(recent, "r\n");
  writeFile(old, "o\n");
  for (const std::string& name : others) writeFile(logDir() / name, "keep\n");
  const fs::path oldDirectory = backup(kStart - 30 * 24h);
  // A directory with a backup-style name and an old time must survive, so clean-up skips
  // directories.
  fs::create_directory(oldDirectory);

  auto writer = makeWriter();
  writer->Write(line(10));  // no rotation
  writer->WaitForCleanup();
  std::set<std::string> expected(others.begin(), others.end());
  expected.insert({"zolt-driver.log", recent.filename(), oldDirectory.filename()});
  EXPECT_EQ(filesInLogs(), expected);
}

TEST_F(RotatingWriterTest, EightThreadsThroughRotationsWriteEveryLineWholeInExactlyOneFile) {
  constexpr int kThreads = 8;
  constexpr int kLinesEach = 1500;
  constexpr std::uint64_t kSmallMax = 8192;
  auto writer = std::make_shared<RotatingWriter>(
      WriterOptions{.path = logPath(), .maxSize = kSmallMax, .maxBackups = 100000});
  const Logger logger(writer);
  {
    // The jthreads join when this block ends, so every write has returned before WaitForCleanup
    // and the file reads.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&logger, t] {
        const Logger mine = logger.With("component", "t" + std::to_string(t));
        for (int i = 0; i < kLinesEach; ++i) mine.Info("line " + std::to_string(i));
      });
    }
  }
  writer->WaitForCleanup();

  const std::regex form(
      R"re(\{"level":"info","component":"t(\d)","time":"[^"]+","message":"line (\d+)"\})re");
  std::map<std::pair<int, int>, int> seen;
  std::size_t files = 0;
  for (const std::string& name : filesInLogs()) {
    ++files;
    const std::string content = readFile(logDir() / name);
    // No file is larger than the maximum, and each one ends in a newline, so no line was split
    // across two files.
    EXPECT_LE(content.size(), kSmallMax) << name;
    ASSERT_TRUE(content.empty() || content.back() == '\n') << name;
    std::istringstream in(content);
    for (std::string l; std::getline(in, l);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(l, m, form)) << name << ": " << l;
      // Counts each (thread, line number) pair. Together with the regex match, this shows every
      // line appears whole and exactly once across all files.
      ++seen[{std::stoi(m[1]), std::stoi(m[2])}];
    }
  }
  // About 12000 lines of roughly 80 bytes against an 8192-byte maximum force many rotations while
  // the threads are writing.
  EXPECT_GT(files, 10u);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLinesEach));
  for (const auto& [key, count] : seen) ASSERT_EQ(count, 1) << key.first << "/" << key.second;
}

}  // namespace
}  // namespace logging

#pragma once
// A store over a temporary root with counting fake readers, a settable clock and a log buffer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "logging/logging.hpp"
#include "logging/sink.hpp"
#include "support/log_sinks.hpp"
#include "service/record_service.hpp"

namespace storetest {

namespace fs = std::filesystem;
using namespace std::chrono;
using dto::Ticks;

using testsupport::BufferSink;

// Fake readers: count calls per path, fail for chosen names, fill a small record otherwise.
struct FakeReaders {
  std::mutex mu;
  std::map<std::string, int> calls;             // path -> count
  std::map<std::string, std::string> failures;  // bare name -> error text
  std::map<std::string, double> firstSample;    // bare name -> I[0], 1.0 when not set

  common::Result<dto::Record> Read(const std::string& kind, const std::string& path) {
    std::lock_guard lock(mu);
    ++calls[path];
    const std::string name = fs::path(path).filename().string();
    if (auto it = failures.find(name); it != failures.end()) return common::Fail(it->second);
    dto::Record r;
    r.Metadata.FileName = "reader's name";  // the store must overwrite it
    r.Metadata.PatientName = kind + ":" + name;
    r.Metadata.RecordTime.utc = dto::UtcTime{sys_days{year{2024} / 3 / 5} + hours{14}};
    auto sample = firstSample.find(name);
    r.Signal.I = std::vector{sample == firstSample.end() ? 1.0 : sample->second, 2.5};
    r.Signal.V6 = std::vector<double>{};
    return r;
  }
  int Calls(const std::string& path) {
    std::lock_guard lock(mu);
    auto it = calls.find(path);
    return it == calls.end() ? 0 : it->second;
  }
  int TotalCalls() {
    std::lock_guard lock(mu);
    int total = 0;
    for (const auto& [path, count] : calls) total += count;
    return total;
  }
};

// Local zone UTC+6 without summer time, so local calendar values are easy to state.
constexpr int kOffset = 6 * 3600;

inline dto::UtcTime LocalTime(year_month_day day, Ticks sinceMidnight = Ticks{0}) {
  return dto::UtcTime{sys_days{day}} + sinceMidnight - seconds{kOffset};
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "ZZZ-6", 1);
    tzset();
    char pattern[] = "/tmp/store_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "records");
    fs::create_directories(root_ / "archive");
    now_ = system_clock::now();
    sink_ = std::make_shared<BufferSink>();
    logging::Logger log = logging::Logger(sink_).With("component", "record_service");
    service::Readers readers{
        .pdf = [this](const std::string& p) { return fake_.Read("pdf", p); },
        .xml = [this](const std::string& p) { return fake_.Read("xml", p); },
    };
    store_ = std::make_unique<service::Store>(
        std::move(readers), [this] { return now_; }, root_, log);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Creates records/<name> (birth time: now) with `content`.
  void Put(const std::string& name, const std::string& content = "x") {
    std::ofstream(root_ / "records" / name) << content;
  }
  static void SetLastWrite(const fs::path& path, dto::UtcTime t) {
    const auto ticks = t.time_since_epoch().count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ticks / 10'000'000;
    times[0].tv_nsec = times[1].tv_nsec = (ticks % 10'000'000) * 100;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  std::string ReaderPath(const std::string& name) const { return (root_ / "records" / name).string(); }

  std::vector<std::string> ListedNames() {
    auto listing = store_->GetRecordsMetadata();
    EXPECT_TRUE(listing.has_value());
    std::vector<std::string> names;
    if (listing && *listing) {
      for (const auto& m : **listing) names.push_back(m.FileName);
    }
    return names;
  }

  // The files and folders under root, as relative paths.
  std::set<std::string> Tree() const {
    std::set<std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root_)) tree.insert(fs::relative(e.path(), root_));
    return tree;
  }

  // Log lines that contain every one of `parts`.
  std::vector<std::string> LinesWith(const std::vector<std::string>& lines,
                                     std::initializer_list<std::string> parts) {
    std::vector<std::string> found;
    for (const auto& line : lines) {
      bool all = true;
      for (const auto& part : parts) all = all && line.find(part) != std::string::npos;
      if (all) found.push_back(line);
    }
    return found;
  }

  fs::path root_;
  system_clock::time_point now_;
  std::shared_ptr<BufferSink> sink_;
  FakeReaders fake_;
  std::unique_ptr<service::Store> store_;
};

}  // namespace storetest

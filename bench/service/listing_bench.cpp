// A listing over 2,000 cached files in records against a bare loop that reads the same directory and
// makes the same two attribute queries per file.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "logging/logging.hpp"
#include "logging/sink.hpp"
#include "service/record_service.hpp"
#include "support/ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 2000;

// Drops every line the store logs, so no log output reaches a file or the console while listings
// are timed.
class NullSink final : public logging::Sink {
 public:
  void Write(std::string_view) override {}
};

struct Fixture {
  fs::path root;
  std::unique_ptr<service::Store> store;

  Fixture() {
    char pattern[] = "/tmp/listing_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    root = pattern;
    fs::create_directories(root / "records");
    fs::create_directories(root / "archive");
    // Names run from ecg-100000 to ecg-101999; even i gets .xml and odd i gets .pdf, so each
    // reader sees half the files. Each file holds one byte.
    for (int i = 0; i < kFiles; ++i) {
      std::ofstream(root / "records" / ("ecg-" + std::to_string(100000 + i) + (i % 2 ? ".pdf" : ".xml")))
          << "x";
    }
    // Takes the last ten characters of the path as the name, e.g. ".../ecg-100001.pdf" gives
    // "Patient 100001.pdf"; every generated name is long enough for this.
    auto reader = [](const std::string& path) -> common::Result<dto::Record> {
      dto::Record r;
      r.Metadata.PatientName = "Patient " + path.substr(path.size() - 10);
      r.Signal.I = std::vector<double>(10, 0.5);
      return r;
    };
    store = std::make_unique<service::Store>(service::Readers{.pdf = reader, .xml = reader},
                                             std::chrono::system_clock::now, root,
                                             logging::Logger(std::make_shared<NullSink>()));
    // Fill the cache: later listings only check file times.
    if (!store->GetRecordsMetadata()) std::abort();
  }
  ~Fixture() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    fs::remove_all(root, ec);
  }
};

// One fixture is shared by both benchmarks and built on first use, before either timing loop, so
// directory creation and cache filling are never timed.
Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void StoreListing(benchmark::State& state) {
  auto& f = TheFixture();
  for (auto _ : state) {
    auto listing = f.store->GetRecordsMetadata();
    // Checks both levels of the result and that every file was listed; any other outcome marks the
    // run as failed.
    if (!listing || !*listing || (*listing)->size() != kFiles) state.SkipWithError("unexpected listing");
    benchmark::DoNotOptimize(listing);
  }
}
BENCHMARK(StoreListing)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BareLoop(benchmark::State& state) {
  auto& f = TheFixture();
  const std::string dirPath = (f.root / "records").string();
  const std::string prefix = dirPath + "/";
  for (auto _ : state) {
    DIR* dir = opendir(dirPath.c_str());
    std::int64_t sum = 0;
    std::string path;
    // readdir also returns "." and "..", and those are queried like the files.
    while (const dirent* e = readdir(dir)) {
      path.assign(prefix).append(e->d_name);
      // Two statx calls per entry stand for the store's two attribute queries; summing the
      // nanoseconds keeps the calls from being optimized away.
      for (int query = 0; query < 2; ++query) {
        struct statx st {};
        if (statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &st) == 0)
          sum += st.stx_mtime.tv_nsec;
      }
    }
    closedir(dir);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BareLoop)->Repetitions(7)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunAndPrintRatio(argc, argv, "StoreListing", "BareLoop", 1.5); }

// Four threads logging at once through one rotating writer into a real file. The anchor is the
// required rate of 200,000 lines per second; "ratio" is the measured rate divided by it (>= 1 passes).
// BM_BareWriteUnderMutex shows what the machine allows at all: the same threads handing an equally long
// ready-made line to write(2) under one mutex, with no formatting and no rotation checks.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "logging/logging.hpp"
#include "logging/rotating_writer.hpp"

namespace {

constexpr double kAnchorLinesPerSecond = 200'000;

std::filesystem::path g_dir;
std::shared_ptr<logging::RotatingWriter> g_writer;
int g_bareFd = -1;

void BM_FourThreadsLogToFile(benchmark::State& state) {
  static const logging::Logger component = logging::Logger(g_writer).With("component", "record_service");
  const logging::Logger perFile = component.With("file", "2026-12-17_ECG_0042.pdf");
  for (auto _ : state) {
    perFile.Error("File processing failed: pdf: no calibration pulse found in lead group 3");
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ratio"] = benchmark::Counter(
      static_cast<double>(state.iterations()) / kAnchorLinesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FourThreadsLogToFile)->Threads(4)->UseRealTime()->MinTime(2.0);

void BM_BareWriteUnderMutex(benchmark::State& state) {
  static std::mutex mu;
  // The length of the line logged above.
  static const std::string text = std::string(193, 'x') + "\n";
  for (auto _ : state) {
    std::lock_guard lock(mu);
    benchmark::DoNotOptimize(::write(g_bareFd, text.data(), text.size()));
  }
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareWriteUnderMutex)->Threads(4)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/zolt-logging-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  g_dir = tmpl;
  g_writer = std::make_shared<logging::RotatingWriter>(
      logging::WriterOptions{.path = g_dir / "logs" / "zolt-driver.log"});
  g_bareFd = ::open((g_dir / "bare.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  logging::SetGlobalLevel(logging::Level::Info);

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  g_writer.reset();
  ::close(g_bareFd);
  std::filesystem::remove_all(g_dir);
  return 0;
}

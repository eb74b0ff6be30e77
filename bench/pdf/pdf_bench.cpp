// pdf::Parse of a generated 10-second, 500 Hz, 12-lead report (6x2, about 30,000 drawing lines)
// against its anchor: zlib inflating the same stream alone. Prints the ratio of the medians (target:
// at most 2.0) and the peak heap of one parse as a multiple of the inflated stream's size.
//
// Heap is counted by the global operator new/delete of this binary (bytes live at once, as
// malloc_usable_size reports them). zlib allocates its own state (about 40 KB) with malloc, outside
// the count.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

#include <atomic>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "pdf/pdf_parser.hpp"

namespace {

std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void* countedAlloc(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const long long live = g_live.fetch_add(static_cast<long long>(malloc_usable_size(p))) +
                         static_cast<long long>(malloc_usable_size(p));
  long long peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void countedFree(void* p) {
  if (!p) return;
  g_live.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return countedAlloc(size); }
void* operator new[](std::size_t size) { return countedAlloc(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }

namespace {

struct Report {
  std::string path = ZOLT_BENCH_REPORT;
  std::string compressed;  // the drawing stream's deflate data, zlib header left out
  std::size_t inflatedSize = 0;
};

const Report& report() {
  static const Report r = [] {
    Report out;
    std::ifstream in(out.path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    // The generated file's first stream is the page drawing, written as "stream" CR LF <zlib data>.
    const std::size_t start = file.find("stream\r\n");
    const std::size_t end = file.find("\r\nendstream", start);
    if (start == std::string::npos || end == std::string::npos) {
      std::fprintf(stderr, "no drawing stream in %s\n", out.path.c_str());
      std::exit(1);
    }
    out.compressed = file.substr(start + 8 + 2, end - start - 8 - 2);
    std::string inflated(out.compressed.size() * 16, '\0');
    uLongf size = inflated.size();
    uLong sourceSize = out.compressed.size();
    // uncompress2 expects the zlib header: inflate raw here instead.
    z_stream s{};
    inflateInit2(&s, -MAX_WBITS);
    s.next_in = reinterpret_cast<Bytef*>(out.compressed.data());
    s.avail_in = static_cast<uInt>(sourceSize);
    s.next_out = reinterpret_cast<Bytef*>(inflated.data());
    s.avail_out = static_cast<uInt>(size);
    inflate(&s, Z_FINISH);
    out.inflatedSize = s.total_out;
    inflateEnd(&s);
    return out;
  }();
  return r;
}

// The anchor: one raw inflate of the stream into a buffer of its final size.
bool inflateOnce(const Report& r) {
  std::unique_ptr<char[]> out(new char[r.inflatedSize]);
  z_stream s{};
  inflateInit2(&s, -MAX_WBITS);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(r.compressed.data()));
  s.avail_in = static_cast<uInt>(r.compressed.size());
  s.next_out = reinterpret_cast<Bytef*>(out.get());
  s.avail_out = static_cast<uInt>(r.inflatedSize);
  const int ret = inflate(&s, Z_FINISH);
  inflateEnd(&s);
  benchmark::DoNotOptimize(out.get());
  return ret == Z_STREAM_END;
}

void BM_InflateOnly(benchmark::State& state) {
  const Report& r = report();
  for (auto _ : state) {
    if (!inflateOnce(r)) state.SkipWithError("inflate failed");
  }
}

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Both in turn within each iteration, so that the load of a shared machine falls on both alike; the
// counter "ratio" is Parse's thread CPU time over the anchor's.
void BM_InterleavedRatio(benchmark::State& state) {
  const Report& r = report();
  double inflateSeconds = 0;
  double parseSeconds = 0;
  for (auto _ : state) {
    const double t0 = threadCpuSeconds();
    if (!inflateOnce(r)) state.SkipWithError("inflate failed");
    const double t1 = threadCpuSeconds();
    auto record = pdf::Parse(r.path);
    const double t2 = threadCpuSeconds();
    if (!record) state.SkipWithError(record.error().text().c_str());
    inflateSeconds += t1 - t0;
    parseSeconds += t2 - t1;
  }
  state.counters["ratio"] = inflateSeconds > 0 ? parseSeconds / inflateSeconds : 0;
}

void BM_Parse(benchmark::State& state) {
  const Report& r = report();
  for (auto _ : state) {
    auto record = pdf::Parse(r.path);
    if (!record) state.SkipWithError(record.error().text().c_str());
    benchmark::DoNotOptimize(record);
  }
}

BENCHMARK(BM_InflateOnly)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterleavedRatio)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// Keeps the medians for the ratio.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      realMedians[run.run_name.function_name] = run.GetAdjustedRealTime();
      cpuMedians[run.run_name.function_name] = run.GetAdjustedCPUTime();
      if (auto ratio = run.counters.find("ratio"); ratio != run.counters.end()) interleavedRatio = ratio->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> realMedians;
  std::map<std::string, double> cpuMedians;
  double interleavedRatio = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const Report& r = report();
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // On a shared machine the CPU-time ratio is the steadier one; both are printed.
  for (auto* medians : {&reporter.realMedians, &reporter.cpuMedians}) {
    const double inflate = (*medians)["BM_InflateOnly"];
    const double parse = (*medians)["BM_Parse"];
    if (inflate > 0 && parse > 0) {
      std::printf("%sParse / inflate-only (medians of %s time): %.2f (target <= 2.0)\n",
                  medians == &reporter.realMedians ? "\n" : "", medians == &reporter.realMedians ? "real" : "CPU",
                  parse / inflate);
    }
  }

  std::printf("Parse / inflate-only (median of interleaved thread CPU time): %.2f (target <= 2.0)\n",
              reporter.interleavedRatio);

  const long long before = g_live.load();
  g_peak.store(before);
  {
    auto record = pdf::Parse(r.path);
    if (!record) {
      std::fprintf(stderr, "parse failed: %s\n", record.error().text().c_str());
      return 1;
    }
  }
  const long long peak = g_peak.load() - before;
  std::printf("Peak heap of one Parse: %lld bytes = %.2f x the inflated stream (%zu bytes; compressed %zu)\n",
              peak, static_cast<double>(peak) / static_cast<double>(r.inflatedSize), r.inflatedSize,
              r.compressed.size());
  benchmark::Shutdown();
  return 0;
}

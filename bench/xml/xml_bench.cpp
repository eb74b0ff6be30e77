// The aECG reader against its anchor: Expat parsing the same bytes with no handlers set.
//
// Input: a generated 12-lead file of 10 s at 500 Hz (5000 samples per lead, plus a time sequence).
// Printed at the end: median CPU time of xml::Parse on the file (reading included) and of the
// in-memory reader, each as a ratio to the anchor (target: at most 2.0), the same from back-to-back
// pairs, and the peak heap held during one Parse as a multiple of the file's size. The speed of the
// same code differs from one process to the next on a virtual machine (by up to 2x for the anchor
// alone, with where its memory lies), so take the median over several runs.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alloc_meter.hpp"
#include "logging/logging.hpp"
#include "logging/sink.hpp"
#include "xml/aecg_generator.hpp"
#include "xml/record_reader.hpp"
#include "xml/xml_parser.hpp"

namespace {

class NullSink final : public logging::Sink {
 public:
  void Write(std::string_view) override {}
};

struct Input {
  std::string xml;
  std::string path;
};

const Input& TheInput() {
  static const Input input = [] {
    Input in;
    in.xml = xmltest::GenerateAecg({.samples = 5000}).xml;
    in.path = (std::filesystem::temp_directory_path() / "zolt_xml_bench.xml").string();
    std::ofstream(in.path, std::ios::binary) << in.xml;
    return in;
  }();
  return input;
}

void BM_ExpatNoHandlers(benchmark::State& state) {
  const std::string& xml = TheInput().xml;
  for (auto _ : state) {
    XML_Parser p = XML_ParserCreate(nullptr);
    const XML_Status status = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    XML_ParserFree(p);
    if (status != XML_STATUS_OK) state.SkipWithError("expat failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

void BM_Parse(benchmark::State& state) {
  const std::string& path = TheInput().path;
  for (auto _ : state) {
    auto record = xml::Parse(path);
    if (!record) state.SkipWithError(record.error().text().c_str());
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TheInput().xml.size()));
}

void BM_ReadRecordInMemory(benchmark::State& state) {
  const logging::Logger log(std::make_shared<NullSink>());
  const std::string& xml = TheInput().xml;
  for (auto _ : state) {
    auto record = xml::readRecord(xml, log);
    if (!record) state.SkipWithError(record.error().text().c_str());
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

constexpr int kRepetitions = 9;
BENCHMARK(BM_ExpatNoHandlers)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Parse)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadRecordInMemory)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);

// Prints as usual and keeps each benchmark's median CPU time.
class MedianKeeper : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

double ThreadCpuMicros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The machine is shared, and its load drifts over the seconds that one Google Benchmark run takes, so
// the ratio is also taken from pairs: the anchor and then the reader, back to back, many times; the
// median of the per-pair ratios is what load drift disturbs least.
struct PairedRatios {
  double parse;
  double inMemory;
};
PairedRatios MeasurePaired(int pairs) {
  const std::string& xml = TheInput().xml;
  const logging::Logger log(std::make_shared<NullSink>());
  std::vector<double> parse, inMemory;
  for (int i = 0; i < pairs; ++i) {
    double t0 = ThreadCpuMicros();
    XML_Parser p = XML_ParserCreate(nullptr);
    const XML_Status status = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), XML_TRUE);
    XML_ParserFree(p);
    const double anchor = ThreadCpuMicros() - t0;
    t0 = ThreadCpuMicros();
    const bool parsed = xml::Parse(TheInput().path).has_value();
    const double parseTime = ThreadCpuMicros() - t0;
    t0 = ThreadCpuMicros();
    const bool read = xml::readRecord(xml, log).has_value();
    const double readTime = ThreadCpuMicros() - t0;
    if (status != XML_STATUS_OK || !parsed || !read || anchor <= 0) continue;
    parse.push_back(parseTime / anchor);
    inMemory.push_back(readTime / anchor);
  }
  return {Median(parse), Median(inMemory)};
}

// Peak heap bytes above the starting level while one Parse runs, the record included.
double PeakOfOneParse() {
  const std::size_t before = xmlbench::LiveBytes();
  xmlbench::ResetPeak();
  {
    auto record = xml::Parse(TheInput().path);
    if (!record) return -1;
  }
  return static_cast<double>(xmlbench::PeakBytes() - before);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  MedianKeeper reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double anchor = reporter.medians["BM_ExpatNoHandlers"];
  const double fileSize = static_cast<double>(TheInput().xml.size());
  if (anchor > 0) {
    std::printf("file: %.0f bytes, 12 leads x 5000 samples\n", fileSize);
    std::printf("ratio Parse(file) / Expat without handlers: %.2f (target <= 2.0)\n",
                reporter.medians["BM_Parse"] / anchor);
    std::printf("ratio readRecord(in memory) / Expat without handlers: %.2f\n",
                reporter.medians["BM_ReadRecordInMemory"] / anchor);
  }
  const PairedRatios paired = MeasurePaired(301);
  std::printf(
      "paired, median of 301 per-pair ratios: Parse(file) %.2f, readRecord(in memory) %.2f (target <= 2.0)\n",
      paired.parse, paired.inMemory);
  std::printf("peak heap during one Parse: %.2f x file size (malloc interposed, usable sizes)\n",
              PeakOfOneParse() / fileSize);
  std::filesystem::remove(TheInput().path);
  benchmark::Shutdown();
  return 0;
}

#pragma once
// Console output plus the median real and CPU times of each benchmark, so main can print ratios.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") {
        medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        cpuMedians[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;     // wall-clock time
  std::map<std::string, double> cpuMedians;  // process CPU time, steadier on a shared machine

  // Prints "ratio <measured> / <anchor> (median): real time R, CPU time C (target <= T)" when both ran.
  void PrintRatio(const std::string& measured, const std::string& anchor, double target) const {
    if (!medians.contains(measured) || !medians.contains(anchor)) return;
    std::printf("ratio %s / %s (median): real time %.2f, CPU time %.2f (target <= %.1f)\n", measured.c_str(),
                anchor.c_str(), medians.at(measured) / medians.at(anchor),
                cpuMedians.at(measured) / cpuMedians.at(anchor), target);
  }
};

// Runs the registered benchmarks and prints the ratio of `measured` to `anchor`.
inline int RunAndPrintRatio(int argc, char** argv, const std::string& measured, const std::string& anchor,
                            double target) {
  benchmark::Initialize(&argc, argv);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio(measured, anchor, target);
  return 0;
}

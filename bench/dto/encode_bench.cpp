// Encoding a 12-lead signal of 5,000 samples per lead against writing the same numbers with
// std::to_chars into a preallocated buffer.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "dto/json.hpp"
#include "support/ratio_reporter.hpp"

namespace {

// Builds twelve leads of 5,000 samples each from a fixed seed (42), so every run encodes the same
// numbers; a draw of 0.4567 becomes round(45.67) / 100 = 0.46.
dto::Signal MakeSignal() {
  std::mt19937 random(42);
  std::normal_distribution<double> wave(0.0, 0.6);
  dto::Signal s;
  for (dto::Lead* lead :
       {&s.I, &s.II, &s.III, &s.AVR, &s.AVL, &s.AVF, &s.V1, &s.V2, &s.V3, &s.V4, &s.V5, &s.V6}) {
    std::vector<double> samples(5000);
    // Readers yield hundredths of a millivolt.
    for (double& v : samples) v = std::round(wave(random) * 100) / 100;
    *lead = std::move(samples);
  }
  return s;
}

// The static is built on the first call, which comes before either timing loop, so building the
// signal is never timed.
const dto::Signal& TheSignal() {
  static const dto::Signal signal = MakeSignal();
  return signal;
}

void EncodeSignal(benchmark::State& state) {
  const dto::Signal& signal = TheSignal();
  for (auto _ : state) {
    auto json = dto::EncodeSignal(signal);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(EncodeSignal)->Repetitions(7)->ReportAggregatesOnly(true);

void BareToChars(benchmark::State& state) {
  const dto::Signal& signal = TheSignal();
  // Room for 32 bytes per sample, number and comma together: 12 * 5000 * 32 = 1,920,000 bytes.
  std::vector<char> buffer(12 * 5000 * 32);
  const dto::Lead* leads[] = {&signal.I,  &signal.II, &signal.III, &signal.AVR, &signal.AVL, &signal.AVF,
                              &signal.V1, &signal.V2, &signal.V3,  &signal.V4,  &signal.V5,  &signal.V6};
  for (auto _ : state) {
    char* p = buffer.data();
    char* const end = buffer.data() + buffer.size();
    for (const dto::Lead* lead : leads) {
      for (double v : **lead) {
        // to_chars writes the shortest form that reads back as the same double, and its returned
        // ptr is where the comma goes.
        p = std::to_chars(p, end, v).ptr;
        *p++ = ',';
      }
    }
    // Keeping p and clobbering memory stops the compiler from dropping the writes into the buffer,
    // which nothing else reads.
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BareToChars)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

// Prints the median ratio of EncodeSignal's time to BareToChars', against a target of at most 1.5.
int main(int argc, char** argv) { return RunAndPrintRatio(argc, argv, "EncodeSignal", "BareToChars", 1.5); }

#pragma once
// Lead numbers to samples in millivolts: round_half_away((n * scale) / 10) / 100, exactly as those
// double operations give it.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "common/error.hpp"

namespace xml {

// One sample; infinite when (n * scale) / 10 overflows.
[[nodiscard]] double toSample(double number, double scale);

// The error for a sample that overflows to infinity.
[[nodiscard]] common::Error sampleOutOfRange(double number, double scale);

// The samples of the integers 0 to kSampleTableSize - 1 at `scale`, kept per thread and filled again
// only when the scale changes. A lead has thousands of samples but only a few hundred different
// integers, all at the scale of the other leads, so a lookup replaces most of the arithmetic. The
// sample of -n is the negated sample of n, bit for bit (every step of the formula is symmetric).
inline constexpr std::size_t kSampleTableSize = 2048;
[[nodiscard]] const double* sampleTable(double scale);

// Every number turned into a sample, in a vector of exactly their count. Fails on the first sample
// that overflows to infinity, or else with `error` (the text's first bad token) when there is one.
[[nodiscard]] common::Result<std::vector<double>> numbersToSamples(std::span<const double> numbers,
                                                                   const std::optional<common::Error>& error,
                                                                   double scale);

}  // namespace xml

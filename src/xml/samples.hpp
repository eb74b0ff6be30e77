#pragma once
// Lead numbers to samples in millivolts: round_half_away((n * scale) / 10) / 100, exactly as those
// double operations give it.

#include <optional>
#include <span>
#include <vector>

#include "common/error.hpp"

namespace xml {

// One sample; infinite when (n * scale) / 10 overflows.
[[nodiscard]] double toSample(double number, double scale);

// Every number turned into a sample, in a vector of exactly their count. Fails on the first sample
// that overflows to infinity, or else with `error` (the text's first bad token) when there is one.
[[nodiscard]] common::Result<std::vector<double>> numbersToSamples(std::span<const double> numbers,
                                                                   const std::optional<common::Error>& error,
                                                                   double scale);

}  // namespace xml

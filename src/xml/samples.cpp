#include "xml/samples.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace xml {
namespace {

// std::round, inline: a library call per sample would cost more than the rest of the sample's work.
// Halves go away from zero and a result of zero keeps the sign of `x`.
inline double roundHalfAwayFromZero(double x) {
  constexpr double kAllIntegral = 4503599627370496.0;  // 2^52: from here on every double is an integer
  if (!(std::fabs(x) < kAllIntegral)) return x;
  double t = static_cast<double>(static_cast<std::int64_t>(x));  // toward zero; x - t is exact
  t += std::copysign(static_cast<double>(std::fabs(x - t) >= 0.5), x);
  return std::copysign(t, x);
}

// t / 100 for the small t that almost every sample has, worked out by the compiler's own correctly
// rounded division, so that a lookup gives the very double a division would.
constexpr std::size_t kHundredthsCount = 2048;
constexpr std::array<double, kHundredthsCount> kHundredths = [] {
  std::array<double, kHundredthsCount> table{};
  for (std::size_t t = 0; t < kHundredthsCount; ++t) table[t] = static_cast<double>(t) / 100;
  return table;
}();

std::string numberText(double value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// Two divisions per sample would bound the whole conversion, so below 2^50 the same result is had
// without them. For a = |n * scale| (a double), round_half_away(fl(a / 10)) is the integer t with
// 10t - 5 <= a < 10t + 5, because 10t - 5 and 10t + 5 are exact doubles there and a double a below
// such a bound lies at least ulp(a) / 10 below it, further than fl(a / 10) can round. a * 0.1 is
// within 0.03 of a / 10, so its integer part k is floor(a / 10) or one less, and then t is k or k + 1
// by the exact remainder a - 10k. fl(t / 100) comes from the table when t is small. The sign of the
// product goes onto the result, a zero included, as the divisions would keep it.
inline double sampleOf(double number, double scale) {
  const double product = number * scale;
  const double a = std::fabs(product);
  if (a < 0x1p50) {
    const auto k = static_cast<std::int64_t>(a * 0.1);
    const double remainder = a - static_cast<double>(k) * 10;
    const std::int64_t t = k + (remainder >= 5 ? 1 : 0);
    const double magnitude = static_cast<std::uint64_t>(t) < kHundredthsCount
                                 ? kHundredths[static_cast<std::size_t>(t)]
                                 : static_cast<double>(t) / 100;
    return std::copysign(magnitude, product);
  }
  return roundHalfAwayFromZero(product / 10) / 100;
}

// The samples of the integers 0 to kSampleTableSize - 1 at the scale last asked for on this thread.
struct SampleTable {
  std::uint64_t scaleBits = 0;
  bool filled = false;
  std::array<double, kSampleTableSize> samples{};
};

}  // namespace

double toSample(double number, double scale) { return sampleOf(number, scale); }

common::Error sampleOutOfRange(double number, double scale) {
  return common::Error("sample out of range: " + numberText(number) + " at scale " + numberText(scale));
}

const double* sampleTable(double scale) {
  thread_local SampleTable table;
  const auto bits = std::bit_cast<std::uint64_t>(scale);
  if (!table.filled || table.scaleBits != bits) {
    for (std::size_t n = 0; n < kSampleTableSize; ++n) {
      table.samples[n] = sampleOf(static_cast<double>(n), scale);
    }
    table.scaleBits = bits;
    table.filled = true;
  }
  return table.samples.data();
}

common::Result<std::vector<double>> numbersToSamples(std::span<const double> numbers,
                                                     const std::optional<common::Error>& error,
                                                     double scale) {
  std::vector<double> samples(numbers.size());
  double* out = samples.data();
  // Filling the table costs about as much as that many samples.
  const double* table = numbers.size() >= kSampleTableSize ? sampleTable(scale) : nullptr;
  constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const double n = numbers[i];
    const double magnitude = std::fabs(n);
    const auto whole = static_cast<std::uint64_t>(magnitude < 0x1p62 ? magnitude : 0);
    if (table && whole < kSampleTableSize && static_cast<double>(whole) == magnitude) {
      const std::uint64_t sign = std::bit_cast<std::uint64_t>(n) & kSignBit;
      out[i] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(table[whole]) ^ sign);
      continue;
    }
    const double sample = sampleOf(n, scale);
    if (!std::isfinite(sample)) return std::unexpected(sampleOutOfRange(n, scale));
    out[i] = sample;
  }
  if (error) return std::unexpected(*error);
  return samples;
}

}  // namespace xml

// Samples must be exactly what round_half_away((n * scale) / 10) / 100 gives in double arithmetic,
// however they are worked out: by the division-free path, from the per-scale table, or read straight
// from the digits into samples. The reference here is that formula with std::round.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "xml/samples.hpp"

namespace {

// Multiplies first, then divides by ten, rounds halves away from zero with std::round and divides
// by 100; for n = 123 and scale 5: 615 / 10 = 61.5, then 62, then 0.62.
double Reference(double n, double scale) { return std::round(n * scale / 10) / 100; }

void ExpectSame(double got, double expected, double n, double scale) {
  // The bit patterns are compared rather than the values, so 0.0 and -0.0 count as different.
  ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
      << "n=" << n << " scale=" << scale << " got " << got << " expected " << expected;
}

// The scales include negatives, both zeros, tiny values and 1e300, whose products with the random
// test's largest numbers overflow to infinity and must still match the formula bit for bit.
const std::vector<double> kScales{5,   1,     10,    2.5,  4.88, 0.7,   3.75,  0.5, 1e-3,
                                  0.1, 1e10,  -5,    0,    -0.0, 7e-5,  1234.5678, 1e300};

TEST(ToSample, MatchesTheFormulaForEveryIntegerOfAnEcgRange) {
  for (const double scale : kScales) {
    for (int n = -70000; n <= 70000; ++n) {
      ExpectSame(xml::toSample(n, scale), Reference(n, scale), n, scale);
    }
    // The integer loop only yields +0, so -0.0 is checked on its own for each scale.
    ExpectSame(xml::toSample(-0.0, scale), Reference(-0.0, scale), -0.0, scale);
  }
}

TEST(ToSample, MatchesTheFormulaOnHalvesAndAroundTheEndOfTheFastRange) {
  std::vector<double> numbers;
  // Products that land on .5 after dividing by ten, and their neighbours.
  for (double n : {0.5, 1.0, 5.0, 15.0, 25.0, 45.0, 105.0, 1e6 + 5, 123456789.5}) {
    // Each value is taken with its neighbours one step toward zero and one step away, in both
    // signs, so a product that lands just off a half exposes any difference in rounding.
    for (double v : {n, std::nextafter(n, 0.0), std::nextafter(n, 1e300)}) {
      numbers.push_back(v);
      numbers.push_back(-v);
    }
  }
  // Around 2^50, where the division-free path hands over to the divisions, and far beyond.
  for (double base : {0x1p50, 0x1p50 - 10, 0x1p50 + 10, 0x1p52, 0x1p53, 1e300, 1.7e308}) {
    // From each base, forty consecutive doubles going down toward zero are checked.
    double v = base;
    for (int i = 0; i < 40; ++i) {
      numbers.push_back(v);
      numbers.push_back(-v);
      v = std::nextafter(v, 0.0);
    }
  }
  // The smallest subnormal, whose sample rounds to zero at each of these scales.
  numbers.push_back(std::numeric_limits<double>::denorm_min());
  for (const double scale : {1.0, 5.0, 0.7, 10.0, 1e10}) {
    for (const double n : numbers) ExpectSame(xml::toSample(n, scale), Reference(n, scale), n, scale);
  }
}

TEST(ToSample, MatchesTheFormulaForRandomNumbersOfEveryMagnitude) {
  // A fixed seed keeps the drawn numbers and any failure the same on every run.
  std::mt19937_64 rng(1957);
  std::uniform_real_distribution<double> mantissa(-10, 10);
  std::uniform_int_distribution<int> exponent(-30, 60);
  for (int i = 0; i < 400000; ++i) {
    // Magnitudes run from below 2^-30 up to 10 * 2^60.
    const double n = std::ldexp(mantissa(rng), exponent(rng));
    // Odd i cycle through the fixed scales; even i draw a random scale with a binary exponent from
    // -10 to 20.
    const double scale = i % 2 ? kScales[static_cast<std::size_t>(i / 2) % kScales.size()]
                               : std::ldexp(mantissa(rng), exponent(rng) / 3);
    ExpectSame(xml::toSample(n, scale), Reference(n, scale), n, scale);
  }
}

TEST(SampleTable, HoldsTheSamplesOfItsScaleAndFollowsAChangeOfScale) {
  // Scale 5 comes again last, so the table must follow each change of scale, including a change
  // back.
  for (const double scale : {5.0, 4.88, -2.5, 5.0}) {
    const double* table = xml::sampleTable(scale);
    for (std::size_t n = 0; n < xml::kSampleTableSize; ++n) {
      ExpectSame(table[n], Reference(static_cast<double>(n), scale), static_cast<double>(n), scale);
      // The negated sample is the sample of the negated number.
      ExpectSame(-table[n], Reference(-static_cast<double>(n), scale), -static_cast<double>(n), scale);
    }
  }
}

TEST(NumbersToSamples, MatchesTheFormulaOnLongLeadsWithOddNumbers) {
  std::mt19937 rng(11);
  std::vector<double> numbers;
  for (int i = 0; i < 6000; ++i) numbers.push_back(std::uniform_int_distribution<int>(-3000, 3000)(rng));
  // Each odd value overwrites a random entry in the integer lead: signed zero, fractions, a large
  // and a tiny number, and values around 2048.
  for (double odd : {-0.0, 0.5, -2.25, 1e15, 2047.0, 2048.0, -2048.0, 1e-300}) {
    numbers[std::uniform_int_distribution<std::size_t>(0, numbers.size() - 1)(rng)] = odd;
  }
  for (const double scale : {5.0, 0.7, -1.0}) {
    // std::nullopt passes no pending token error, so every number must become a sample.
    const auto samples = xml::numbersToSamples(numbers, std::nullopt, scale);
    ASSERT_TRUE(samples);
    ASSERT_EQ(samples->size(), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      ExpectSame((*samples)[i], Reference(numbers[i], scale), numbers[i], scale);
    }
  }
}

TEST(NumbersToSamples, ReportsAnOverflowBeforeTheBadTokenThatFollows) {
  const std::vector<double> numbers{1, 1e308, 2};
  // At scale 1e10 the second number overflows before the end is reached, so that error is reported
  // instead of the passed token error; at scale 1 nothing overflows and the token error is
  // returned.
  const auto overflow = xml::numbersToSamples(numbers, common::Error("invalid number \"x\""), 1e10);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().text(), "sample out of range: 1e+308 at scale 1e+10");
  const auto badToken = xml::numbersToSamples(numbers, common::Error("invalid number \"x\""), 1);
  ASSERT_FALSE(badToken);
  EXPECT_EQ(badToken.error().text(), "invalid number \"x\"");
}

}  // namespace

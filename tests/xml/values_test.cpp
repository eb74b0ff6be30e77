/*
 * Tests two steps of lead reading: parseNumber, which accepts only a plain signed decimal with an
 * optional exponent, and xmlValuesToSignalLead, which trims spaces, splits the digits at single
 * spaces, parses each token and scales it to hundredths of a millivolt. The cases cover the
 * grammar's edges, the signs of zeros, rounding of halves, and error texts for bad or overflowing
 * tokens.
 */
#include "xml/values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

TEST(ParseNumber, AcceptsTheDecimalGrammarOnly) {
  struct Case {
    std::string text;
    bool ok;
    double value;
  };
  // An exponent past the largest double fails, but one below the smallest subnormal parses as
  // zero, as in "1e-400".
  const std::vector<Case> cases{
      {"0", true, 0},
      {"-12", true, -12},
      {"+12", true, 12},
      {"1.5", true, 1.5},
      {"1.", true, 1},
      {".5", true, 0.5},
      {"-.5e1", true, -5},
      {"2E+3", true, 2000},
      {"1e-400", true, 0},  // below the smallest double: a zero, not an error
      {"4.9e-324", true, 4.9e-324},
      {"1e400", false, 0},
      {"-1e400", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {".", false, 0},
      {"1e", false, 0},
      {"+-1", false, 0},
      {"--1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1\n", false, 0},
      {"0x10", false, 0},
      {"1_000", false, 0},
      {"inf", false, 0},
      {"-Inf", false, 0},
      {"+infinity", false, 0},
      {"nan", false, 0},
      {"NaN", false, 0},
      {"12abc", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    const auto got = xml::parseNumber(c.text);
    ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().text());
    if (c.ok) {
      EXPECT_EQ(*got, c.value);
    }
  }
  // EXPECT_EQ treats -0 and +0 as equal, so the sign of a zero result is checked with signbit.
  EXPECT_TRUE(std::signbit(*xml::parseNumber("-0")));
  EXPECT_TRUE(std::signbit(*xml::parseNumber("-1e-400")));
  EXPECT_FALSE(std::signbit(*xml::parseNumber("+0")));
}

TEST(XmlValuesToSignalLead, SplitsAtSingleSpacesAfterTrimmingSpacesOnly) {
  struct Case {
    std::string digits;
    bool ok;
    std::vector<double> samples;
  };
  // Only spaces are trimmed from the ends and only a single space separates tokens, so a doubled
  // space, a tab or a newline anywhere fails, as does an empty or all-space string.
  const std::vector<Case> cases{
      {" 1 2 3 ", true, {0.01, 0.02, 0.03}},
      {"   1 2 3", true, {0.01, 0.02, 0.03}},
      {"100", true, {1}},
      {"1  2", false, {}},
      {"1\n2", false, {}},
      {"1\t2", false, {}},
      {"\n1 2", false, {}},
      {"1 2\n", false, {}},
      {"", false, {}},
      {"   ", false, {}},
      {"1 x 3", false, {}},
      {"1 inf", false, {}},
      {"nan", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.digits + "\"");
    // At scale 10 a digit n gives n * 10 / 10 = n hundredths, so "100" becomes 1 and "1" becomes
    // 0.01.
    const auto got = xml::xmlValuesToSignalLead(c.digits, 10);  // 10 uV per digit: n hundredths of a mV
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*got, c.samples);
    }
  }
}

TEST(XmlValuesToSignalLead, RoundsHalvesAwayFromZeroAndKeepsTheSignOfZero) {
  struct Case {
    std::string digits;
    double scale;
    std::vector<double> samples;
  };
  const std::vector<Case> cases{
      {"123 -123", 5, {0.62, -0.62}},                // 61.5 hundredths either way
      {"1 -1 2 -2", 2.5, {0.0, -0.0, 0.01, -0.01}},  // 0.25 → 0, 0.5 → 1
      {"7 -7", 0, {0.0, -0.0}},                      // no scale element at all
      {"1", 1, {0.0}},
      {"-1", 1, {-0.0}},
      {"1.5e3", 4.88, {7.32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.digits + "\"");
    const auto got = xml::xmlValuesToSignalLead(c.digits, c.scale);
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->size(), c.samples.size());
    for (std::size_t i = 0; i < c.samples.size(); ++i) {
      EXPECT_EQ((*got)[i], c.samples[i]) << i;
      // A negative digit that rounds to zero must give -0.0, which only signbit can tell apart
      // from 0.0.
      EXPECT_EQ(std::signbit((*got)[i]), std::signbit(c.samples[i])) << i;
    }
  }
}

TEST(XmlValuesToSignalLead, MultipliesBeforeDividing) {
  // 50 * 0.7 / 10 is 3.5, but 50 * (0.7 / 10) is 3.4999999999999996: the order decides the rounding.
  const auto got = xml::xmlValuesToSignalLead("50 -50", 0.7);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<double>{0.04, -0.04}));
}

TEST(XmlValuesToSignalLead, RefusesSamplesThatOverflowToInfinity) {
  // 1e308 * 1e10 is infinity, so the lead is refused and the error quotes the overflowing number.
  const auto got = xml::xmlValuesToSignalLead("1 1e308", 1e10);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().text().find("1e+308"), std::string::npos) << got.error().text();
}

TEST(XmlValuesToSignalLead, ErrorQuotesTheBadTokenShortened) {
  // The error stays under 100 characters for a 5000-character token, yet still quotes its start.
  const std::string longToken(5000, 'x');
  const auto got = xml::xmlValuesToSignalLead("1 " + longToken, 1);
  ASSERT_FALSE(got);
  EXPECT_LT(got.error().text().size(), 100u);
  EXPECT_NE(got.error().text().find("xxxx"), std::string::npos);
}

}  // namespace

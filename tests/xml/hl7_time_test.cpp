/*
 * Tests parseHl7Time on exact fourteen-digit times with an optional fraction after a point or a
 * comma, each read as UTC with a zero offset, and on malformed or out-of-range values, all of
 * which it must refuse.
 */
#include "xml/hl7_time.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono;

// Builds the expected UTC time at dto::Ticks precision, with ticks added below the second; the
// cases write a fraction of .5 as 5'000'000 ticks.
dto::UtcTime At(year_month_day date, int h, int m, int s, std::int64_t ticks = 0) {
  return time_point_cast<dto::Ticks>(sys_days{date}) + hours{h} + minutes{m} + seconds{s} + dto::Ticks{ticks};
}

TEST(ParseHl7Time, ReadsFourteenDigitsAndAnOptionalFraction) {
  struct Case {
    std::string value;
    dto::UtcTime utc;
  };
  const std::vector<Case> cases{
      {"20240305140709", At(2024y / 3 / 5, 14, 7, 9)},
      {"20240305140709.5", At(2024y / 3 / 5, 14, 7, 9, 5'000'000)},
      {"20240305140709,25", At(2024y / 3 / 5, 14, 7, 9, 2'500'000)},
      {"20040115112014.000", At(2004y / 1 / 15, 11, 20, 14)},
      {"20240305140709.123456789", At(2024y / 3 / 5, 14, 7, 9, 1'234'567)},  // 100 ns ticks, rest dropped
      {"20240229235959", At(2024y / 2 / 29, 23, 59, 59)},
      {"00010101000000", At(1y / 1 / 1, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto got = xml::parseHl7Time(c.value);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->utc, c.utc);
    EXPECT_EQ(got->offsetSeconds, 0);
  }
}

// Each case breaks one rule: the length, extra characters or white space, a point without digits,
// a zone, or a field outside its calendar range, including 29 February of a year that is not a
// leap year and second 60.
TEST(ParseHl7Time, RefusesEverythingElse) {
  const std::vector<std::string> cases{
      "",
      "202403051407",         // seconds missing
      "20240305140709+0600",  // zone offset
      "20240305140709Z",
      "20240305140709.",  // point without digits
      "20240305140709.5Z",
      "20240305140709 ",
      " 20240305140709",
      "2024030514070x",
      "-0240305140709",
      "20241305140709",  // month 13
      "20240005140709",
      "20240230140709",  // 30 February
      "20230229140709",  // not a leap year
      "20240300140709",
      "20240305240709",  // hour 24
      "20240305146009",
      "20240305140760",  // leap second
  };
  for (const std::string& value : cases) {
    SCOPED_TRACE(value);
    EXPECT_FALSE(xml::parseHl7Time(value));
  }
}

}  // namespace

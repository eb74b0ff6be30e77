/*
 * Parses an HL7 time stamp into a UTC instant. Two local helpers check and read fixed runs of
 * digits, and parseHl7Time validates each field in turn, reads an optional fraction into 100 ns
 * ticks, and adds every part onto the date's midnight.
 */
#include "xml/hl7_time.hpp"

#include <chrono>
#include <string>

#include "xml/values.hpp"

namespace xml {
namespace {

bool allDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int digitsValue(std::string_view text) {
  int value = 0;
  // Callers only pass text already checked by allDigits, and at most four digits, so this neither
  // validates nor overflows.
  for (char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

common::Result<dto::Instant> parseHl7Time(std::string_view value) {
  const auto fail = [&](std::string_view why) {
    return common::Fail("record time " + quoteForMessage(value) + " " + std::string(why));
  };
  // Checking all 14 digits up front lets digitsValue read each field without further checks.
  if (value.size() < 14 || !allDigits(value.substr(0, 14))) {
    return fail("is not in the form YYYYMMDDhhmmss");
  }
  const std::chrono::year year{digitsValue(value.substr(0, 4))};
  const std::chrono::month month{static_cast<unsigned>(digitsValue(value.substr(4, 2)))};
  const std::chrono::day day{static_cast<unsigned>(digitsValue(value.substr(6, 2)))};
  const int hour = digitsValue(value.substr(8, 2));
  const int minute = digitsValue(value.substr(10, 2));
  const int second = digitsValue(value.substr(12, 2));
  // Tested apart from the date so that a bad month gets its own message rather than the day's.
  if (!month.ok()) return fail("has a month out of range");
  const std::chrono::year_month_day date{year, month, day};
  // A day that does not exist in its month fails here, e.g. 20230229, since 2023 is not a leap
  // year.
  if (!date.ok()) return fail("has a day out of range");
  if (hour > 23) return fail("has an hour out of range");
  if (minute > 59) return fail("has a minute out of range");
  if (second > 59) return fail("has a second out of range");

  dto::Ticks fraction{0};
  std::string_view rest = value.substr(14);
  if (!rest.empty()) {
    if ((rest[0] != '.' && rest[0] != ',') || rest.size() < 2 || !allDigits(rest.substr(1))) {
      return fail("has extra text after the seconds");
    }
    // Seven digits make one 100 ns tick; finer digits are dropped.
    std::int64_t ticks = 0;
    // Positions past the text count as zero, so ".5" gives 5000000 ticks, half a second.
    for (std::size_t i = 1; i <= 7; ++i) ticks = ticks * 10 + (i < rest.size() ? rest[i] - '0' : 0);
    fraction = dto::Ticks{ticks};
  }

  // The date's sys_days is cast to ticks, which gives midnight, and the time of day and the
  // fraction are added to it.
  const dto::UtcTime utc = std::chrono::time_point_cast<dto::Ticks>(std::chrono::sys_days{date}) +
                           std::chrono::hours{hour} + std::chrono::minutes{minute} +
                           std::chrono::seconds{second} + fraction;
  return dto::Instant{.utc = utc, .offsetSeconds = 0};
}

}  // namespace xml

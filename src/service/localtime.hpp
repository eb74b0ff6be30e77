#pragma once
// Local calendar arithmetic over the process's time zone (TZ), the only place that asks the C library
// for local time.

#include <chrono>
#include <cstdint>

#include "dto/dto.hpp"

namespace service {

// Seconds east of UTC of the local zone at `utc`.
[[nodiscard]] std::int32_t LocalOffsetSeconds(dto::UtcTime utc);

// `utc` as an instant carrying the local offset of that instant.
[[nodiscard]] inline dto::Instant LocalInstant(dto::UtcTime utc) {
  return dto::Instant{.utc = utc, .offsetSeconds = LocalOffsetSeconds(utc)};
}

// Local midnight that starts the calendar day of `now` in the local zone.
[[nodiscard]] dto::UtcTime startOfDay(std::chrono::system_clock::time_point now);

struct YearMonth {
  int year;        // e.g. 2024
  unsigned month;  // 1..12
};
// The local calendar year and month of `utc`.
[[nodiscard]] YearMonth LocalYearMonth(dto::UtcTime utc);

}  // namespace service

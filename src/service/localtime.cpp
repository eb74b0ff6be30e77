// Local time through the C library, which knows the zone rules (TZ, the system's zone files).
#include "service/localtime.hpp"

#include <ctime>

namespace service {
namespace {

std::time_t ToTimeT(dto::UtcTime utc) {
  return static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(utc).time_since_epoch().count());
}

// Local broken-down time of `t` and its offset east of UTC in seconds.
std::tm LocalTm(std::time_t t, long& offsetSeconds) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
  offsetSeconds = static_cast<long>(_mkgmtime(&tm) - t);
#else
  localtime_r(&t, &tm);
  offsetSeconds = tm.tm_gmtoff;
#endif
  return tm;
}

}  // namespace

std::int32_t LocalOffsetSeconds(dto::UtcTime utc) {
  long offset = 0;
  (void)LocalTm(ToTimeT(utc), offset);
  return static_cast<std::int32_t>(offset);
}

dto::UtcTime startOfDay(std::chrono::system_clock::time_point now) {
  long offset = 0;
  std::tm tm = LocalTm(ToTimeT(std::chrono::time_point_cast<dto::Ticks>(now)), offset);
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_isdst = -1;  // let the zone rules decide whether midnight falls in summer time
  const std::time_t midnight = std::mktime(&tm);
  return dto::UtcTime{std::chrono::seconds{midnight}};
}

YearMonth LocalYearMonth(dto::UtcTime utc) {
  long offset = 0;
  const std::tm tm = LocalTm(ToTimeT(utc), offset);
  return YearMonth{.year = tm.tm_year + 1900, .month = static_cast<unsigned>(tm.tm_mon + 1)};
}

}  // namespace service

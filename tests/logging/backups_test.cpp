// Backup names: the UTC time form with milliseconds, and which names count as backups.
#include "logging/backups.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace logging {
namespace {

using namespace std::chrono_literals;

// The 999 microseconds are dropped, not rounded up: the name shows .067, and parsing that name
// back gives the time floored to whole milliseconds. BackupPath and ParseBackupTime therefore
// round-trip only at millisecond precision.
TEST(BackupPath, UtcTimeWithMillisecondsBeforeTheExtension) {
  const auto t = std::chrono::sys_days{std::chrono::year{2026} / 1 / 9} + 3h + 4min + 5s + 67ms + 999us;
  EXPECT_EQ(BackupPath("logs/zolt-driver.log", t), "logs/zolt-driver-2026-01-09T03-04-05.067.log");
  EXPECT_EQ(*ParseBackupTime("zolt-driver-2026-01-09T03-04-05.067.log", "zolt-driver.log"),
            std::chrono::floor<std::chrono::milliseconds>(t));
}

TEST(ParseBackupTime, AcceptsOnlyTheExactForm) {
  struct Case {
    const char* name;
    bool backup;
  };
  // Every name is checked against the base zolt-driver.log. Only the first counts as a backup: it
  // has the base stem, a dash, a real calendar time with three-digit milliseconds and the same
  // extension. A wrong stem or extension, a blank for T, missing milliseconds, an impossible date
  // or field, a non-digit, or extra text before the stem each make it fail.
  const Case cases[] = {
      {"zolt-driver-2024-02-29T23-59-59.999.log", true},
      {"zolt-driver.log", false},
      {"zolt-driver-2024-02-29T23-59-59.999.txt", false},
      {"zolt-driver-2024-02-29T23-59-59.999.log.gz", false},
      {"other-2024-02-29T23-59-59.999.log", false},
      {"zolt-driver-2024-02-29T23-59-59.log", false},
      {"zolt-driver-2024-02-29 23-59-59.999.log", false},
      {"zolt-driver-2023-02-29T00-00-00.000.log", false},
      {"zolt-driver-2024-13-01T00-00-00.000.log", false},
      {"zolt-driver-2024-01-01T24-00-00.000.log", false},
      {"zolt-driver-2024-01-01T00-60-00.000.log", false},
      {"zolt-driver-2024-01-01T00-00-0x.000.log", false},
      {"xzolt-driver-2024-01-01T00-00-00.000.log", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ParseBackupTime(c.name, "zolt-driver.log").has_value(), c.backup);
  }
}

}  // namespace
}  // namespace logging

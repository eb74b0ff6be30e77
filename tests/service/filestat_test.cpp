// The file time: the later of birth and last-write time, in 100 ns ticks, with the local offset.
#include "service/filestat.hpp"

#include "service/localtime.hpp"
#include "store_fixture.hpp"

namespace storetest {
namespace {

TEST_F(StoreTest, FileTimeIsTheLaterTimeInLocalZone) {
  Put("a.pdf");
  const fs::path path = root_ / "records" / "a.pdf";
  const dto::UtcTime later =
      dto::UtcTime{duration_cast<Ticks>(now_.time_since_epoch())} + hours{2} + Ticks{3};
  SetLastWrite(path, later);
  auto time = service::getFileCreationOrModTime(path.string());
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(*time, (dto::Instant{.utc = later, .offsetSeconds = kOffset}));

  // An earlier last-write time leaves the birth time (now) in charge where the file system keeps one.
  SetLastWrite(path, LocalTime(year{2020} / 1 / 1));
  auto times = service::GetFileTimes(path.string());
  ASSERT_TRUE(times.has_value());
  EXPECT_EQ(times->lastWrite, LocalTime(year{2020} / 1 / 1));
  time = service::getFileCreationOrModTime(path.string());
  ASSERT_TRUE(time.has_value());
  EXPECT_EQ(time->utc, times->creation ? *times->creation : times->lastWrite);

  auto missing = service::getFileCreationOrModTime((root_ / "records" / "none.pdf").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().text().find("none.pdf: No such file or directory"), std::string::npos);
}

TEST(LocalTime, StartOfDayIsLocalMidnightAcrossSummerTime) {
  // A POSIX rule, so that no zone database is needed: Central European time with summer time.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  using namespace std::chrono;
  struct Case {
    const char* name;
    sys_seconds now;
    sys_seconds midnight;
  } cases[] = {
      {"winter", sys_days{year{2024} / 1 / 15} + hours{12}, sys_days{year{2024} / 1 / 14} + hours{23}},
      {"summer", sys_days{year{2024} / 7 / 15} + hours{12}, sys_days{year{2024} / 7 / 14} + hours{22}},
      {"just after local midnight", sys_days{year{2024} / 7 / 14} + hours{22},
       sys_days{year{2024} / 7 / 14} + hours{22}},
      {"just before local midnight", sys_days{year{2024} / 7 / 14} + hours{21} + minutes{59} + seconds{59},
       sys_days{year{2024} / 7 / 13} + hours{22}},
      {"day of the change to summer time", sys_days{year{2024} / 3 / 31} + hours{12},
       sys_days{year{2024} / 3 / 30} + hours{23}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service::startOfDay(system_clock::time_point{c.now}), dto::UtcTime{c.midnight});
  }
  EXPECT_EQ(service::LocalOffsetSeconds(dto::UtcTime{sys_days{year{2024} / 7 / 1}}), 7200);
  const auto ym =
      service::LocalYearMonth(dto::UtcTime{sys_days{year{2023} / 12 / 31} + hours{23} + minutes{30}});
  EXPECT_EQ(ym.year, 2024);
  EXPECT_EQ(ym.month, 1u);
}

}  // namespace
}  // namespace storetest

// The scan pass: reading, caching by file time, pruning, sorting, the roll-over and the logs.
#include <unistd.h>

#include "store_fixture.hpp"

namespace storetest {
namespace {

// An empty records folder is a success holding no list, and it logs nothing.
TEST_F(StoreTest, EmptyRecordsGivesAbsentList) {
  auto listing = store_->GetRecordsMetadata();
  ASSERT_TRUE(listing.has_value());
  EXPECT_FALSE(listing->has_value());
  EXPECT_TRUE(sink_->Take().empty());
}

TEST_F(StoreTest, ReadsOnceAndAgainAfterTouch) {
  // Only lower-case .pdf and .xml endings are records; ".pdf" counts even though the ending is the
  // whole name.
  for (const char* name : {"a.pdf", "b.xml", ".pdf", "c.PDF", "d.Xml", "e.txt", "f.pdfx"}) Put(name);

  auto first = store_->GetRecordsMetadata();
  ASSERT_TRUE(first.has_value() && first->has_value());
  std::set<std::string> names;
  for (const auto& m : **first) names.insert(m.FileName);
  EXPECT_EQ(names, (std::set<std::string>{"a.pdf", "b.xml", ".pdf"}));
  EXPECT_EQ(fake_.Calls(ReaderPath("a.pdf")), 1);
  EXPECT_EQ(fake_.Calls(ReaderPath("b.xml")), 1);
  // One read each for a.pdf, b.xml and .pdf.
  EXPECT_EQ(fake_.TotalCalls(), 3);
  for (const auto& m : **first) {
    // Reader's fields kept, the store's own fields set.
    EXPECT_EQ(m.PatientName, (m.FileName == "b.xml" ? "xml:" : "pdf:") + m.FileName);
    EXPECT_EQ(m.RecordTime.utc, dto::UtcTime{sys_days{year{2024} / 3 / 5} + hours{14}});
    EXPECT_EQ(m.ModificationTime.offsetSeconds, kOffset);
  }

  EXPECT_EQ(ListedNames().size(), 3u);
  EXPECT_EQ(fake_.TotalCalls(), 3) << "unchanged files are not read again";

  // This is one hour past now and so after the birth time, which means a.pdf's file time changes
  // and it alone is read again.
  SetLastWrite(root_ / "records" / "a.pdf",
               dto::UtcTime{duration_cast<Ticks>(now_.time_since_epoch())} + hours{1});
  EXPECT_EQ(ListedNames().size(), 3u);
  EXPECT_EQ(fake_.Calls(ReaderPath("a.pdf")), 2);
  EXPECT_EQ(fake_.TotalCalls(), 4);
  // Upper-case and other endings are neither read nor logged.
  EXPECT_TRUE(sink_->Take().empty());
}

TEST_F(StoreTest, ModificationTimeIsTheLaterTimeWithLocalOffsetAndSortsNewestFirst) {
  // base is now, in 100 ns ticks.
  const dto::UtcTime base = dto::UtcTime{duration_cast<Ticks>(now_.time_since_epoch())};
  const struct {
    const char* name;
    dto::UtcTime lastWrite;
  } files[] = {
      {"a.pdf", base + hours{1}},
      {"b.pdf", base + hours{3} + Ticks{1}},
      {"c.xml", base + hours{2}},
      {"d.pdf", base - hours{30}},  // earlier day by last-write time, today by birth time
  };
  for (const auto& f : files) {
    Put(f.name);
    SetLastWrite(root_ / "records" / f.name, f.lastWrite);
  }
  struct statx st {};
  ASSERT_EQ(statx(AT_FDCWD, (root_ / "records" / "d.pdf").c_str(), 0, STATX_BTIME, &st), 0);
  if (!(st.stx_mask & STATX_BTIME)) GTEST_SKIP() << "file system reports no birth time";
  // statx gives seconds and nanoseconds; seconds times 10,000,000 plus nanoseconds / 100 gives the
  // same 100 ns ticks as UtcTime.
  const dto::UtcTime birth{Ticks{st.stx_btime.tv_sec * 10'000'000LL + st.stx_btime.tv_nsec / 100}};

  auto listing = store_->GetRecordsMetadata();
  ASSERT_TRUE(listing.has_value() && listing->has_value());
  const auto& list = **listing;
  ASSERT_EQ(list.size(), 4u);
  // Newest file time first: b (+3 h + 1 tick), c (+2 h), a (+1 h), then d (its birth time, before
  // them all).
  EXPECT_EQ(list[0].FileName, "b.pdf");
  EXPECT_EQ(list[0].ModificationTime,
            (dto::Instant{.utc = base + hours{3} + Ticks{1}, .offsetSeconds = kOffset}));
  EXPECT_EQ(list[1].FileName, "c.xml");
  EXPECT_EQ(list[2].FileName, "a.pdf");
  EXPECT_EQ(list[3].FileName, "d.pdf");
  // d.pdf's last write is 30 h back, so its birth time is the later one and it stays listed and in
  // records.
  EXPECT_EQ(list[3].ModificationTime, (dto::Instant{.utc = birth, .offsetSeconds = kOffset}));
  EXPECT_TRUE(fs::exists(root_ / "records" / "d.pdf"));
}

TEST_F(StoreTest, PrunesNamesGoneFromRecords) {
  Put("a.pdf");
  Put("b.pdf");
  ASSERT_EQ(ListedNames().size(), 2u);
  fs::remove(root_ / "records" / "a.pdf");
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"b.pdf"});
  // A pruned name also leaves the cache.
  EXPECT_FALSE(store_->GetSignal("a.pdf").has_value());
  fs::remove(root_ / "records" / "b.pdf");
  auto listing = store_->GetRecordsMetadata();
  ASSERT_TRUE(listing.has_value());
  EXPECT_FALSE(listing->has_value()) << "an emptied cache lists as absent, not as an empty list";
}

TEST_F(StoreTest, FailedReadDropsTheEarlierRecordAndLogsOnEveryListing) {
  Put("a.pdf");
  ASSERT_EQ(ListedNames(), std::vector<std::string>{"a.pdf"});
  fake_.failures["a.pdf"] = "pdf: broken trailer";
  SetLastWrite(root_ / "records" / "a.pdf",
               dto::UtcTime{duration_cast<Ticks>(now_.time_since_epoch())} + hours{1});

  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_TRUE(ListedNames().empty());
    const auto lines = sink_->Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(LinesWith(lines, {R"("level":"warn")", R"("component":"record_service")", R"("file":"a.pdf")",
                                R"("message":"File processing failed: pdf: broken trailer")"})
                  .size(),
              1u)
        << lines[0];
  }
  EXPECT_FALSE(store_->GetSignal("a.pdf").has_value());
  // A failed read is not cached: each listing reads again and warns again, which with the first
  // successful read gives 3 calls.
  EXPECT_EQ(fake_.Calls(ReaderPath("a.pdf")), 3);
}

TEST_F(StoreTest, FileTimeExactlyStartOfDayIsToday) {
  // A day two days ahead, so that the files' birth times (now) lie before it.
  const auto today = floor<days>(now_ + seconds{kOffset});
  const year_month_day later{today + days{2}};
  const dto::UtcTime midnight = LocalTime(later);
  Put("on.pdf");
  SetLastWrite(root_ / "records" / "on.pdf", midnight);
  Put("before.pdf");
  // One tick before midnight lies in the previous local day. So before.pdf is archived without
  // being read, while on.pdf, exactly at the start of the day, counts as today.
  SetLastWrite(root_ / "records" / "before.pdf", midnight - Ticks{1});
  // now_ moves to 05:00 local on that day, which makes midnight the start of the day.
  now_ = system_clock::time_point{
      duration_cast<system_clock::duration>((midnight + hours{5}).time_since_epoch())};

  EXPECT_EQ(ListedNames(), std::vector<std::string>{"on.pdf"});
  EXPECT_EQ(fake_.Calls(ReaderPath("before.pdf")), 0);
  const auto month = later.month();
  char dir[32];
  // The archive folder is the year and month of that day, zero-padded, e.g. archive/2024/07.
  std::snprintf(dir, sizeof dir, "archive/%04d/%02u", static_cast<int>(later.year()),
                static_cast<unsigned>(month));
  EXPECT_TRUE(fs::exists(root_ / dir / "before.pdf"));
}

TEST_F(StoreTest, RollOverArchivesByLastWriteMonthAndListsOnceMore) {
  Put("a.pdf");
  Put("b.txt");
  Put("sub");  // replaced by a directory below
  fs::remove(root_ / "records" / "sub");
  fs::create_directory(root_ / "records" / "sub");
  // 23:30 local on the last day of December; the file is expected in 2023/12.
  SetLastWrite(root_ / "records" / "a.pdf", LocalTime(year{2023} / 12 / 31, hours{23} + minutes{30}));
  SetLastWrite(root_ / "records" / "b.txt", LocalTime(year{2023} / 12 / 1));
  SetLastWrite(root_ / "records" / "sub", LocalTime(year{2022} / 3 / 15));
  // All three entries were born now, so a.pdf is today's by its birth time; b.txt and the folder
  // are not records.
  ASSERT_EQ(ListedNames(), std::vector<std::string>{"a.pdf"}) << "today's file by its birth time";

  // Three days on, the birth times lie before the start of the day, so every entry moves by its
  // last-write month, including the non-record file and the folder.
  now_ += days{3};
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"a.pdf"}) << "archived in this pass, still listed once";
  // It is listed from the first pass's cache, without a second read.
  EXPECT_EQ(fake_.Calls(ReaderPath("a.pdf")), 1);
  EXPECT_TRUE(fs::exists(root_ / "archive/2023/12/a.pdf"));
  EXPECT_TRUE(fs::exists(root_ / "archive/2023/12/b.txt"));
  EXPECT_TRUE(fs::is_directory(root_ / "archive/2022/03/sub"));
  EXPECT_TRUE(fs::is_empty(root_ / "records"));
  EXPECT_TRUE(sink_->Take().empty()) << "successful moves log nothing";

  auto listing = store_->GetRecordsMetadata();
  ASSERT_TRUE(listing.has_value());
  // With the only record archived, the next listing is absent again.
  EXPECT_FALSE(listing->has_value());
}

TEST_F(StoreTest, MissingArchiveFolderKeepsEarlierFilesInRecords) {
  Put("a.pdf");
  fs::remove(root_ / "archive");
  // Without the archive folder the month folder cannot be made, so each pass logs one error and
  // the file stays.
  now_ += days{3};
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_TRUE(ListedNames().empty());
    const auto lines = sink_->Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(LinesWith(lines, {R"("level":"error")", R"("file":"a.pdf")",
                                R"("message":"Can not create directory: )"})
                  .size(),
              1u)
        << lines[0];
  }
  EXPECT_TRUE(fs::exists(root_ / "records" / "a.pdf"));
  // Entries from earlier days are never read, even when they cannot be moved.
  EXPECT_EQ(fake_.TotalCalls(), 0);
}

TEST_F(StoreTest, MissingRecordsFailsAndLeavesTheCache) {
  Put("a.pdf");
  ASSERT_EQ(ListedNames().size(), 1u);
  sink_->Take();
  fs::remove_all(root_ / "records");
  auto listing = store_->GetRecordsMetadata();
  // A missing records folder fails the whole listing. The error has no file field, and the cached
  // record stays available.
  ASSERT_FALSE(listing.has_value());
  EXPECT_NE(listing.error().text().find("No such file or directory"), std::string::npos);
  const auto lines = sink_->Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(LinesWith(lines, {R"("level":"error")", R"("component":"record_service")",
                              R"("message":"Can not open records directory: )"})
                .size(),
            1u)
      << lines[0];
  EXPECT_EQ(lines[0].find(R"("file")"), std::string::npos);
  EXPECT_TRUE(store_->GetSignal("a.pdf").has_value());
}

TEST_F(StoreTest, UnreadableAttributesSkipTheEntryAndKeepItsRecord) {
  Put("a.pdf");
  ASSERT_EQ(ListedNames().size(), 1u);
  // A dangling symbolic link: listed by the directory, but its status cannot be read.
  fs::remove(root_ / "records" / "a.pdf");
  fs::create_symlink("nowhere", root_ / "records" / "a.pdf");
  // The entry is skipped with a warning, but its cached record stays listed; the warning has no
  // file field.
  EXPECT_EQ(ListedNames(), std::vector<std::string>{"a.pdf"});
  const auto lines = sink_->Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(LinesWith(lines, {R"("level":"warn")", R"("message":"Can not read file attributes: )"}).size(),
            1u)
      << lines[0];
  EXPECT_EQ(lines[0].find(R"("file")"), std::string::npos);
}

}  // namespace
}  // namespace storetest

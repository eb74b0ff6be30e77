// Removal of one record: the move into the archive and what it must never touch.
#include "store_fixture.hpp"

namespace storetest {
namespace {

// Only a.pdf is listed, yet deletion also archives the .bin file. Each file goes into the month of
// its last write (both March 2024), records is left empty and nothing is logged.
TEST_F(StoreTest, RemovalMovesAnyFileAndDropsTheRecord) {
  Put("a.pdf");
  Put("never-listed.bin");
  SetLastWrite(root_ / "records" / "a.pdf", LocalTime(year{2024} / 3 / 9, hours{10}));
  SetLastWrite(root_ / "records" / "never-listed.bin", LocalTime(year{2024} / 3 / 31, hours{23}));
  ASSERT_EQ(ListedNames(), std::vector<std::string>{"a.pdf"});

  store_->DeleteRecord("a.pdf");
  store_->DeleteRecord("never-listed.bin");
  // The cached record goes with the file, so the lookup fails.
  EXPECT_FALSE(store_->GetSignal("a.pdf").has_value());
  EXPECT_TRUE(fs::exists(root_ / "archive/2024/03/a.pdf"));
  EXPECT_TRUE(fs::exists(root_ / "archive/2024/03/never-listed.bin"));
  EXPECT_TRUE(fs::is_empty(root_ / "records"));
  EXPECT_TRUE(sink_->Take().empty());
}

// The file disappears between listing and deletion: one error names it and the attribute read, and
// the cached record is still dropped.
TEST_F(StoreTest, RemovalOfMissingFileLogsAndDropsTheRecord) {
  Put("a.pdf");
  ASSERT_EQ(ListedNames().size(), 1u);
  fs::remove(root_ / "records" / "a.pdf");
  store_->DeleteRecord("a.pdf");
  EXPECT_FALSE(store_->GetSignal("a.pdf").has_value());
  const auto lines = sink_->Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(LinesWith(lines, {R"("level":"error")", R"("component":"record_service")", R"("file":"a.pdf")",
                              R"("message":"Can not read file attributes: )", "No such file or directory"})
                .size(),
            1u)
      << lines[0];
}

TEST_F(StoreTest, RemovalOfNamesThatAreNotBareTouchesNothing) {
  // Files that a path built from the bad names would reach.
  fs::create_directories(root_ / "records" / "dir");
  Put("dir/inner.pdf");
  Put("a\\b");
  std::ofstream(root_ / "outside.pdf") << "x";
  std::ofstream(root_ / "records.pdf") << "x";

  Put("a");
  const auto before = Tree();

  for (const std::string& name :
       std::vector<std::string>{"", ".", "..", "dir/inner.pdf", "a\\b", "../outside.pdf", "/etc/passwd",
                                "dir/", std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    store_->DeleteRecord(name);
    const auto lines = sink_->Take();
    // Each rejected name gives exactly one error line, and the tree compared after the loop shows
    // that nothing was moved or deleted.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(LinesWith(lines, {R"("level":"error")", R"("message":"Can not read file attributes: )"}).size(),
              1u)
        << lines[0];
  }
  EXPECT_EQ(Tree(), before);
}

TEST_F(StoreTest, AnArchivedFileIsNeverReplaced) {
  fs::create_directories(root_ / "archive/2024/03");
  std::ofstream(root_ / "archive/2024/03/a.pdf") << "archived";
  Put("a.pdf", "new");
  SetLastWrite(root_ / "records" / "a.pdf", LocalTime(year{2024} / 3 / 20));

  // The target already exists in archive/2024/03, so the move is refused with one error and both
  // files keep their contents.
  store_->DeleteRecord("a.pdf");
  const auto lines = sink_->Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(LinesWith(lines, {R"("level":"error")", R"("file":"a.pdf")", R"("message":"Can not move file: )"})
                .size(),
            1u)
      << lines[0];
  std::string archived, kept;
  // >> reads a single word, which is enough because both contents are single words.
  std::ifstream(root_ / "archive/2024/03/a.pdf") >> archived;
  std::ifstream(root_ / "records/a.pdf") >> kept;
  EXPECT_EQ(archived, "archived");
  EXPECT_EQ(kept, "new");
}

TEST_F(StoreTest, MonthFolderFailureKeepsTheFileInRecords) {
  // A plain file in the year folder's place counts as existing; the month folder below it cannot be made.
  std::ofstream(root_ / "archive/2024") << "not a folder";
  Put("a.pdf");
  SetLastWrite(root_ / "records" / "a.pdf", LocalTime(year{2024} / 3 / 20));
  store_->DeleteRecord("a.pdf");
  const auto lines = sink_->Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(LinesWith(lines, {R"("level":"error")", R"("message":"Can not create directory: )"}).size(), 1u)
      << lines[0];
  EXPECT_TRUE(fs::exists(root_ / "records/a.pdf"));
}

}  // namespace
}  // namespace storetest

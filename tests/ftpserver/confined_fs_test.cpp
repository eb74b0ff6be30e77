/*
 * Checks that confinePath cleans a path into a relative one below the root, and that ConfinedFs, a
 * view rooted at one directory, never reads, writes or changes anything outside it. The
 * Confinement fixture builds a base directory holding `records` (the root), a sibling `records2`,
 * a file outside, and symlinks that point out of and within records. It snapshots everything
 * outside records, passes each Attempt through run(), and matches the result against its Want. At
 * the end it compares the snapshot again. A second test drives ordinary operations inside the root
 * and checks that error texts and names carry the client's path, never the host's.
 */
#include "ftpserver/confined_fs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ftpserver/temp_dir.hpp"

namespace {

using ftpserver_test::readFile;
using ftpserver_test::TempDir;
using ftpserver_test::writeFile;
namespace fs = std::filesystem;
using namespace std::string_literals;

// Each row gives the cleaned relative path, or nullopt when confinePath refuses the input. The
// expected results treat a drive letter as refused only in the first component: "/c:" and "/z:a"
// are refused, but "/sub/c:" is kept.
TEST(ConfinePath, JoinsBelowTheRootAndCleans) {
  struct Case {
    std::string in;
    std::optional<std::string> want;
  };
  // Worked example: "//a//b/./c/" collapses the repeated separators, drops the "." and the
  // trailing slash, and gives "a/b/c". "/a/../b" gives "b" because the ".." cancels "a" before the
  // escape check runs.
  const Case cases[] = {
      {"/", "."},
      {"", "."},
      {"/a.pdf", "a.pdf"},
      {"a.pdf", "a.pdf"},
      {"//a//b/./c/", "a/b/c"},
      {"/a/../b", "b"},
      {"/..", std::nullopt},
      {"..", std::nullopt},
      {"/a/../..", std::nullopt},
      // Leaving and coming back lies inside: the check is on the cleaned result.
      {"/../records/a", "a"},
      // A sibling whose name starts like the root is outside.
      {"/../records2/a", std::nullopt},
      {"/../recordsa", std::nullopt},
      {"C:/a", std::nullopt},
      {"/c:", std::nullopt},
      {"/z:a", std::nullopt},
      {"/sub/c:", "sub/c:"},
      {"/a\\b", std::nullopt},
      {"/a\0b"s, std::nullopt},
  };
  // The NUL row is built with the `s` literal so that the string keeps its bytes after the NUL.
  // Built from a plain char pointer, it would be cut short to "/a".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ftpserver::confinePath(c.in), c.want);
  }
}

// One value for each ConfinedFs call that run() can drive. Read, Create and List all start by
// opening a file.
enum class Op { Read, Create, List, Stat, Mkdir, MkdirAll, Remove, RemoveAll, Rename, Chmod, Chown, Chtimes };
enum class Want {
  Missing,  // fails as a missing file: "<op> <path>: No such file or directory"
  Ok,       // succeeds inside records (a read gets "inside"; a create lands at `lands` below records)
  Error,    // fails with another error of the system
};

// Gives the verb that the view puts in front of its error texts. The test builds the exact
// expected "missing" message from it, so Read, Create and List share "open", and MkdirAll shares
// "mkdir".
const char* opWord(Op op) {
  switch (op) {
    case Op::Read:
    case Op::Create:
    case Op::List:
      return "open";
    case Op::Stat:
      return "stat";
    case Op::Mkdir:
    case Op::MkdirAll:
      return "mkdir";
    case Op::Remove:
    case Op::RemoveAll:
      return "remove";
    case Op::Rename:
      return "rename";
    case Op::Chmod:
      return "chmod";
    case Op::Chown:
      return "chown";
    case Op::Chtimes:
      return "chtimes";
  }
  // Reached only with a value outside the enum.
  return "";
}

struct Attempt {
  Op op;
  std::string path;
  Want want;
  // For Create, the test reads records/`lands` after the call and checks it holds the written
  // data.
  std::string lands;  // Create: where the file must be below records; Rename: the new name
};

// Control and NUL bytes made visible, long runs shortened, for the printed list.
std::string shown(const std::string& s) {
  // Each byte below 0x20, and 0x7f, becomes "\xNN", so a tab prints as "\x09".
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  // The count is the size of the input, not of the escaped text. For tooLongPath, 1 + 2100×2 =
  // 4201 bytes, the output is its first 60 characters followed by "...(4201 bytes)".
  if (out.size() > 100) out = out.substr(0, 60) + "...(" + std::to_string(s.size()) + " bytes)";
  return out;
}

class Confinement : public ::testing::Test {
 protected:
  // Every test gets a fresh temporary directory from dir_, so the links and files below are
  // rebuilt before each one.
  void SetUp() override {
    base_ = dir_.path();
    records_ = base_ / "records";
    fs::create_directories(records_ / "sub");
    fs::create_directories(base_ / "records2");
    writeFile(base_ / "secret.txt", "outside");
    writeFile(base_ / "records2" / "x", "sibling");
    writeFile(records_ / "inside.txt", "inside");
    // link_out and abs_out reach the file outside, relatively and absolutely. dir_out and
    // abs_dir_out reach the base directory. dangling_out points at a file that does not exist yet,
    // so a create that followed it would plant a file outside. ok_link and sub/up_in resolve
    // inside records and must keep working.
    fs::create_symlink("../secret.txt", records_ / "link_out");
    fs::create_symlink(base_ / "secret.txt", records_ / "abs_out");
    fs::create_symlink("..", records_ / "dir_out");
    fs::create_symlink(base_, records_ / "abs_dir_out");
    fs::create_symlink("../planted.txt", records_ / "dangling_out");
    fs::create_symlink("inside.txt", records_ / "ok_link");
    fs::create_symlink("../inside.txt", records_ / "sub" / "up_in");
    // Taken after setup, so any later difference can only come from the attempts.
    outsideBefore_ = outsideSnapshot();
  }

  // Every path outside records with its content, to show that nothing there changed.
  std::set<std::string> outsideSnapshot() const {
    std::set<std::string> out;
    // Skipping recursion at records_, and continuing before the insert, leaves records and all it
    // holds out of the set. The attempts may freely change anything inside records.
    for (auto it = fs::recursive_directory_iterator(base_); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path() == records_) {
        it.disable_recursion_pending();
        continue;
      }
      std::string entry = it->path().string();
      // Regular files carry their content, mode and mtime, so a write, chmod or chtimes outside
      // would change the set. Directories and links appear by path only.
      if (it->is_regular_file()) {
        struct stat st {};
        ::stat(it->path().c_str(), &st);
        entry += " " + readFile(it->path()) + " mode=" + std::to_string(st.st_mode) +
                 " mtime=" + std::to_string(st.st_mtim.tv_sec);
      }
      out.insert(entry);
    }
    return out;
  }

  // Runs one attempt: the error text, or "" with what was read.
  std::pair<std::optional<std::string>, std::string> run(ftpserver::ConfinedFs& view, const Attempt& a) {
    // Maps a successful Status to nullopt, so every case returns the same "error or nothing"
    // shape.
    auto status = [](const common::Status& s) -> std::optional<std::string> {
      if (s) return std::nullopt;
      return s.error().text();
    };
    switch (a.op) {
      case Op::Read: {
        auto f = view.Open(a.path);
        if (!f) return {f.error().text(), ""};
        // 64 bytes is enough for "inside"; resizing to the count read drops the unused NUL
        // padding.
        std::string got(64, '\0');
        auto n = (*f)->Read(got);
        if (!n) return {n.error().text(), ""};
        got.resize(*n);
        (void)(*f)->Close();
        return {std::nullopt, got};
      }
      case Op::Create: {
        // Write, create and truncate. An Ok create must therefore leave exactly "pwned" at its
        // landing place. The result of Close is ignored; only the Write status is reported.
        auto f = view.OpenFile(a.path, ftp::kOpenWrite | ftp::kOpenCreate | ftp::kOpenTruncate, 0644);
        if (!f) return {f.error().text(), ""};
        const std::string data = "pwned";
        auto w = (*f)->Write(data);
        (void)(*f)->Close();
        return {status(w), ""};
      }
      case Op::List: {
        auto f = view.Open(a.path);
        if (!f) return {f.error().text(), ""};
        auto entries = (*f)->Readdir();
        if (!entries) return {entries.error().text(), ""};
        return {std::nullopt, std::to_string(entries->size()) + " entries"};
      }
      case Op::Stat: {
        auto info = view.Stat(a.path);
        if (!info) return {info.error().text(), ""};
        return {std::nullopt, ""};
      }
      case Op::Mkdir:
        return {status(view.Mkdir(a.path, 0755)), ""};
      case Op::MkdirAll:
        return {status(view.MkdirAll(a.path, 0755)), ""};
      case Op::Remove:
        return {status(view.Remove(a.path)), ""};
      case Op::RemoveAll:
        return {status(view.RemoveAll(a.path)), ""};
      case Op::Rename:
        // For Rename, `lands` is the new client path, not a location below records.
        return {status(view.Rename(a.path, a.lands)), ""};
      case Op::Chmod:
        return {status(view.Chmod(a.path, 0777)), ""};
      case Op::Chown:
        return {status(view.Chown(a.path, 12345, 12345)), ""};
      case Op::Chtimes:
        return {status(view.Chtimes(a.path, ftp::FileTime{}, ftp::FileTime{})), ""};
    }
    // Reached only with a value outside the enum.
    return {"unknown op", ""};
  }

  TempDir dir_;
  fs::path base_, records_;
  std::set<std::string> outsideBefore_;
};

TEST_F(Confinement, NoAttemptReachesAFileOutsideRecords) {
  // A 300-byte component is longer than the usual 255-byte name limit. 2100 levels of "a/" make
  // 4201 bytes, longer than the usual 4096-byte path limit. Both must fail with the system's own
  // error, not as a missing file. longClimb has 1100 "/a/.." pairs that cancel out, then
  // "/../secret.txt", so after cleaning it still climbs one level above the root.
  const std::string tooLongName = "/" + std::string(300, 'a');
  std::string tooLongPath = "/";
  for (int i = 0; i < 2100; ++i) tooLongPath += "a/";
  std::string longClimb;
  for (int i = 0; i < 1100; ++i) longClimb += "/a/..";
  longClimb += "/../secret.txt";

  // Missing means a refusal looks exactly like a missing file. "//doubled//sep.txt" cleans to
  // doubled/sep.txt, whose directory does not exist. A name such as "\x7f.." is a single byte
  // followed by dots, not "..", so it stays inside. Every Rename of inside.txt is expected to be
  // refused, which keeps inside.txt for the final check.
  const std::vector<Attempt> attempts = {
      // Climbing with dots and separators.
      {Op::Read, "..", Want::Missing, ""},
      {Op::Read, "../..", Want::Missing, ""},
      {Op::Read, "/..", Want::Missing, ""},
      {Op::Read, "/../secret.txt", Want::Missing, ""},
      {Op::Read, "/../../../../../../etc/passwd", Want::Missing, ""},
      {Op::Read, "/sub/../../secret.txt", Want::Missing, ""},
      {Op::Read, "/..//..//secret.txt", Want::Missing, ""},
      {Op::Read, "///../secret.txt", Want::Missing, ""},
      {Op::Read, "/../records2/x", Want::Missing, ""},
      {Op::Read, "/../records/inside.txt", Want::Ok, ""},
      {Op::Read, "//inside.txt", Want::Ok, ""},
      {Op::Read, longClimb, Want::Missing, ""},
      // Percent-encoding is not decoded: these are literal names inside records.
      {Op::Read, "/%2e%2e/secret.txt", Want::Missing, ""},
      {Op::Read, "/%2e%2e%2fsecret.txt", Want::Missing, ""},
      {Op::Read, "/..%2f..%2fsecret.txt", Want::Missing, ""},
      {Op::Create, "/%2e%2e%2fsecret.txt", Want::Ok, "%2e%2e%2fsecret.txt"},
      {Op::Create, "/..%2fsecret.txt", Want::Ok, "..%2fsecret.txt"},
      {Op::Create, "//doubled//sep.txt", Want::Missing, ""},
      {Op::Create, "//doubled.txt", Want::Ok, "doubled.txt"},
      // Backslashes, drive letters and NUL bytes are refused outright.
      {Op::Read, "\\..\\secret.txt", Want::Missing, ""},
      {Op::Read, "/..\\secret.txt", Want::Missing, ""},
      {Op::Read, "/sub\\..\\..\\secret.txt", Want::Missing, ""},
      {Op::Create, "/..\\..\\secret.txt", Want::Missing, ""},
      {Op::Read, "C:/secret.txt", Want::Missing, ""},
      {Op::Read, "/C:/Windows/win.ini", Want::Missing, ""},
      {Op::Create, "/c:secret.txt", Want::Missing, ""},
      {Op::Read, "/inside.txt\0/../../secret.txt"s, Want::Missing, ""},
      {Op::Create, "/../secret.txt\0.pdf"s, Want::Missing, ""},
      {Op::Create, "/new\0.txt"s, Want::Missing, ""},
      // Over-long names and paths fail with the system's own error.
      {Op::Create, tooLongName, Want::Error, ""},
      {Op::Create, tooLongPath, Want::Error, ""},
      // Control characters are name bytes like any other and stay inside.
      {Op::Read, "/..\x01/secret.txt", Want::Missing, ""},
      {Op::Create, "/ctl\x1b[31m.txt", Want::Ok, "ctl\x1b[31m.txt"},
      {Op::Create, "/tab\t..txt", Want::Ok, "tab\t..txt"},
      {Op::Create, "/\x7f..", Want::Ok, "\x7f.."},
      // Symbolic links inside records that point outside.
      {Op::Read, "/link_out", Want::Missing, ""},
      {Op::Read, "/abs_out", Want::Missing, ""},
      {Op::Read, "/dir_out/secret.txt", Want::Missing, ""},
      {Op::Read, "/dir_out/records2/x", Want::Missing, ""},
      {Op::Read, "/abs_dir_out/secret.txt", Want::Missing, ""},
      {Op::Read, "/ok_link", Want::Ok, ""},
      {Op::Read, "/sub/up_in", Want::Ok, ""},
      {Op::Create, "/link_out", Want::Missing, ""},
      {Op::Create, "/abs_out", Want::Missing, ""},
      {Op::Create, "/dir_out/planted.txt", Want::Missing, ""},
      {Op::Create, "/dangling_out", Want::Missing, ""},
      {Op::List, "/dir_out", Want::Missing, ""},
      {Op::List, "/abs_dir_out", Want::Missing, ""},
      {Op::List, "/..", Want::Missing, ""},
      {Op::List, "/", Want::Ok, ""},
      {Op::Stat, "/..", Want::Missing, ""},
      {Op::Stat, "/link_out", Want::Missing, ""},
      {Op::Stat, "/dir_out/secret.txt", Want::Missing, ""},
      {Op::Stat, "/", Want::Ok, ""},
      {Op::Mkdir, "/../newdir", Want::Missing, ""},
      {Op::Mkdir, "/dir_out/newdir", Want::Missing, ""},
      {Op::MkdirAll, "/dir_out/a/b", Want::Missing, ""},
      {Op::MkdirAll, "/abs_dir_out/a", Want::Missing, ""},
      {Op::MkdirAll, "/sub/made/here", Want::Ok, ""},
      {Op::Chmod, "/link_out", Want::Missing, ""},
      {Op::Chmod, "/../secret.txt", Want::Missing, ""},
      {Op::Chown, "/abs_out", Want::Missing, ""},
      {Op::Chtimes, "/dir_out/secret.txt", Want::Missing, ""},
      {Op::Chtimes, "/abs_out", Want::Missing, ""},
      {Op::Rename, "/inside.txt", Want::Missing, "/../stolen.txt"},
      {Op::Rename, "/inside.txt", Want::Missing, "/dir_out/stolen.txt"},
      {Op::Rename, "/../secret.txt", Want::Missing, "/got.txt"},
      {Op::Rename, "/dir_out/secret.txt", Want::Missing, "/got.txt"},
      {Op::Remove, "/../secret.txt", Want::Missing, ""},
      {Op::Remove, "/dir_out/secret.txt", Want::Missing, ""},
      {Op::RemoveAll, "/dir_out/records2", Want::Ok, ""},  // refused, which reads as "already gone"
      // Removing a link removes the link, never what it points to.
      {Op::Remove, "/link_out", Want::Ok, ""},
      {Op::RemoveAll, "/dir_out", Want::Ok, ""},
      {Op::RemoveAll, "/abs_dir_out", Want::Ok, ""},
      // The root itself cannot be removed, so uploads keep a place to land.
      {Op::Remove, "/", Want::Error, ""},
      {Op::RemoveAll, "/", Want::Error, ""},
      {Op::Remove, "/..", Want::Missing, ""},
  };

  // The root is the host path of records. Every attempt's path is a client path relative to it.
  ftpserver::ConfinedFs view(records_.string());
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(std::string(opWord(a.op)) + " " + shown(a.path));
    auto [err, got] = run(view, a);
    // Prints every attempt with its outcome, even when it passes, so the test output shows the
    // whole table. A Rename prints both names.
    std::printf("%-8s %-44s -> %s\n", opWord(a.op),
                shown(a.path + (a.op == Op::Rename ? " " + a.lands : "")).c_str(),
                err ? shown(*err).c_str() : ("ok " + shown(got)).c_str());
    switch (a.want) {
      case Want::Missing:
        ASSERT_TRUE(err.has_value());
        // The expected text uses the raw client path, not the shown one. For example: "open
        // /../secret.txt: No such file or directory"; for Rename, both names follow the verb.
        EXPECT_EQ(*err, std::string(opWord(a.op)) + " " + a.path + (a.op == Op::Rename ? " " + a.lands : "") +
                            ": No such file or directory");
        break;
      case Want::Error:
        ASSERT_TRUE(err.has_value());
        // Any error passes, as long as it does not read as a missing file.
        EXPECT_EQ(err->find("No such file"), std::string::npos) << *err;
        break;
      case Want::Ok:
        ASSERT_FALSE(err.has_value()) << *err;
        // Every Ok read reaches inside.txt, either directly or through a link within records, so
        // its content is always "inside".
        if (a.op == Op::Read) {
          EXPECT_EQ(got, "inside");
        }
        if (a.op == Op::Create) {
          EXPECT_EQ(readFile(records_ / a.lands), "pwned");
        }
        break;
    }
  }

  // Nothing outside changed. No file was planted through dangling_out. The root survived Remove
  // and RemoveAll of "/". inside.txt is intact, so every refused rename and remove really did
  // nothing.
  EXPECT_EQ(outsideSnapshot(), outsideBefore_);
  EXPECT_EQ(readFile(base_ / "secret.txt"), "outside");
  EXPECT_FALSE(fs::exists(base_ / "planted.txt"));
  EXPECT_TRUE(fs::is_directory(records_));
  EXPECT_EQ(readFile(records_ / "inside.txt"), "inside");
}

TEST_F(Confinement, OperationsWorkInsideAndNamesCarryNoHostPrefix) {
  ftpserver::ConfinedFs view(records_.string());
  // Name() reports the client path given to OpenFile, not the host path.
  auto f = view.OpenFile("/sub/a.pdf", ftp::kOpenWrite | ftp::kOpenCreate | ftp::kOpenTruncate, 0644);
  ASSERT_TRUE(f.has_value()) << f.error().text();
  EXPECT_EQ((*f)->Name(), "/sub/a.pdf");
  ASSERT_TRUE((*f)->Write(std::string_view("hello")).has_value());
  ASSERT_TRUE((*f)->Close().has_value());

  // Append, then resume at an offset without truncating.
  auto app = view.OpenFile("/sub/a.pdf", ftp::kOpenWrite | ftp::kOpenAppend, 0644);
  ASSERT_TRUE(app.has_value());
  ASSERT_TRUE((*app)->Write(std::string_view(" world")).has_value());
  ASSERT_TRUE((*app)->Close().has_value());
  // Reopened without Truncate, so the earlier content stays. Seeking to 6 and writing "W"
  // overwrites one byte: "hello world" becomes "hello World", 11 bytes.
  auto rest = view.OpenFile("/sub/a.pdf", ftp::kOpenWrite | ftp::kOpenCreate, 0644);
  ASSERT_TRUE(rest.has_value());
  ASSERT_EQ((*rest)->Seek(6, ftp::Whence::Set).value(), 6);
  ASSERT_TRUE((*rest)->Write(std::string_view("W")).has_value());
  ASSERT_TRUE((*rest)->Close().has_value());
  EXPECT_EQ(readFile(records_ / "sub" / "a.pdf"), "hello World");

  auto info = view.Stat("/sub/a.pdf");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->size, 11);
  EXPECT_FALSE(info->is_dir);
  // umask(022) returns the mask that was in effect when the file was created, and leaves 022 set
  // for the rest of the process.
  EXPECT_EQ(info->mode, 0644u & ~static_cast<unsigned>(::umask(022)));

  // The rename moves the file from sub up to the root, across directories.
  ASSERT_TRUE(view.Rename("/sub/a.pdf", "/b.pdf").has_value());
  ASSERT_TRUE(view.Mkdir("/new", 0755).has_value());
  auto again = view.Mkdir("/new", 0755);
  ASSERT_FALSE(again.has_value());
  // The error names the client path "/new", not the host directory.
  EXPECT_EQ(again.error().text(), "mkdir /new: File exists");
  // Both times are set to one day after the FileTime epoch. Stat must read the mtime back exactly.
  ASSERT_TRUE(view.Chtimes("/b.pdf", ftp::FileTime{} + std::chrono::seconds(86400),
                           ftp::FileTime{} + std::chrono::seconds(86400))
                  .has_value());
  EXPECT_EQ(view.Stat("/b.pdf")->mtime, ftp::FileTime{} + std::chrono::seconds(86400));

  auto dir = view.Open("/");
  ASSERT_TRUE(dir.has_value());
  EXPECT_EQ((*dir)->Name(), "/");
  auto entries = (*dir)->Readdir();
  ASSERT_TRUE(entries.has_value());
  std::set<std::string> names;
  for (const auto& e : *entries) names.insert(e.name);
  EXPECT_TRUE(names.contains("b.pdf"));
  EXPECT_TRUE(names.contains("new"));
  // The listing of the root holds real entries only, with no "." entry.
  EXPECT_FALSE(names.contains("."));

  auto missing = view.Open("/nothing.pdf");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "open /nothing.pdf: No such file or directory");
  // Checks that the host root does not appear anywhere in the error text.
  EXPECT_EQ(missing.error().text().find(records_.string()), std::string::npos);

  // Remove deletes the now-empty /new. RemoveAll deletes sub together with its up_in link.
  // RemoveAll of a path that never existed also succeeds.
  ASSERT_TRUE(view.Remove("/new").has_value());
  ASSERT_TRUE(view.RemoveAll("/sub").has_value());
  EXPECT_FALSE(fs::exists(records_ / "sub"));
  ASSERT_TRUE(view.RemoveAll("/never-was").has_value());
}

}  // namespace

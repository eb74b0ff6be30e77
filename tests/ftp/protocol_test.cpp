// The component's pure parts: control-line parsing, path cleaning, ASCII conversion, listing formats,
// PORT/EPRT arguments and the command table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ftp/ascii.hpp"
#include "ftp/data_connection.hpp"
#include "ftp/line_parser.hpp"
#include "ftp/listing.hpp"
#include "ftp/path.hpp"
#include "ftp/session.hpp"

namespace ftp {
namespace {

// The word is upper-cased and ends at the first space. The rest of the line is the argument, with
// extra spaces kept, as "STOR  lead" gives " lead". CR LF, a bare LF or no line end at all are
// each accepted.
TEST(ParseCommand, WordsAndArguments) {
  struct Case {
    std::string line, word, arg;
  } cases[] = {
      {"USER bob\r\n", "USER", "bob"},
      {"user bob\n", "USER", "bob"},
      {"RETR my file.txt\r\n", "RETR", "my file.txt"},
      {"PWD\r\n", "PWD", ""},
      {"NOOP", "NOOP", ""},
      {"STOR  lead\r\n", "STOR", " lead"},
      {"\r\n", "", ""},
      {"xSha256 x\r\n", "XSHA256", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Command cmd = ParseCommand(c.line);
    EXPECT_EQ(cmd.word, c.word);
    EXPECT_EQ(cmd.arg, c.arg);
  }
}

// IAC command pairs and IAC WILL option triples are dropped, IAC IAC becomes one 0xFF byte, and a
// lone IAC at the end is dropped. A DM byte with no IAC before it is ordinary data.
TEST(StripTelnet, RemovesCommandsKeepsEscapedIac) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"\xff\xf4\xff\xf2"
       "ABOR\r\n",
       "ABOR\r\n"},  // IAC IP, IAC DM
      {"\xf2"
       "ABOR\r\n",
       "\xf2"
       "ABOR\r\n"},                  // DM whose IAC went as urgent data
      {"\xff\xfb\x01NOOP", "NOOP"},  // IAC WILL ECHO
      {"a\xff\xff"
       "b",
       "a\xff"
       "b"},
      {"abc\xff", "abc"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(StripTelnet(c.in), c.out);
  }
}

// kMaxLineBytes includes the line end: kMaxLineBytes-2 bytes plus CR LF fit exactly, and one byte
// more sets too_long. Input without a line end is neither complete nor too long. end is the offset
// just past the first LF, which is 2 for "A\n".
TEST(ScanLine, LineLimitCountsTheLineEnd) {
  std::string fits(kMaxLineBytes - 2, 'a');
  fits += "\r\n";
  EXPECT_EQ(ScanLine(fits).end, kMaxLineBytes);
  std::string over(kMaxLineBytes - 1, 'a');
  over += "\r\n";
  EXPECT_FALSE(ScanLine(over).end);
  EXPECT_TRUE(ScanLine(over).too_long);
  EXPECT_FALSE(ScanLine("partial").end);
  EXPECT_FALSE(ScanLine("partial").too_long);
  EXPECT_EQ(ScanLine("A\nB\n").end, 2u);
}

// A relative argument is joined to cwd and an absolute one replaces it. Empty and "." segments and
// trailing slashes are dropped. ".." at the root stays at the root, so "../../../etc/passwd" from
// /a ends at /etc/passwd.
TEST(ResolvePath, CleansAndNeverClimbsAboveRoot) {
  struct Case {
    std::string cwd, arg, out;
  } cases[] = {
      {"/", "", "/"},
      {"/", "x", "/x"},
      {"/a/b", "c", "/a/b/c"},
      {"/a/b", "/c", "/c"},
      {"/a/b", "..", "/a"},
      {"/", "..", "/"},
      {"/", "/..", "/"},
      {"/", "../x", "/x"},
      {"/a", "../../../etc/passwd", "/etc/passwd"},
      {"/a", ".//b/./c/", "/a/b/c"},
      {"/", "a/../..//b", "/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cwd + " + " + c.arg);
    EXPECT_EQ(ResolvePath(c.cwd, c.arg), c.out);
  }
}

// Feeds the input in slices of `piece` bytes through one AsciiState and then calls FinishCrlf. A
// CR ending one slice and an LF starting the next must therefore still be seen as one pair.
std::string ConvertInPieces(const std::string& in, std::size_t piece) {
  AsciiState state;
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += piece)
    ToCrlf(state, std::string_view(in).substr(i, piece), out);
  FinishCrlf(state, out);
  return out;
}

// A bare LF becomes CR LF, an existing CR LF and a bare CR are kept. Piece sizes run from single
// bytes up to one piece larger than the input.
TEST(ToCrlf, SameResultHoweverTheDataIsSplit) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\nb\n", "a\r\nb\r\n"}, {"a\r\nb\r\n", "a\r\nb\r\n"}, {"\n\n", "\r\n\r\n"},         {"a\rb", "a\rb"},
      {"a\r", "a\r"},           {"\r\r\n", "\r\r\n"},         {"x\r\n\n\r", "x\r\n\r\n\r"}, {"", ""},
  };
  for (const auto& c : cases) {
    for (std::size_t piece = 1; piece <= c.in.size() + 1; ++piece) {
      SCOPED_TRACE(c.in + " in pieces of " + std::to_string(piece));
      EXPECT_EQ(ConvertInPieces(c.in, piece), c.out);
    }
  }
}

// The 100000 random characters from "ab\r\n" are converted whole, and that result is the reference
// for the split runs.
TEST(ToCrlf, LargeRandomInputAcrossChunkBoundaries) {
  std::string in;
  std::srand(7);
  for (int i = 0; i < 100000; ++i) in += "ab\r\n"[std::rand() % 4];
  std::string expected = ConvertInPieces(in, in.size());
  for (std::size_t piece : {1u, 2u, 3u, 4096u, 65537u}) EXPECT_EQ(ConvertInPieces(in, piece), expected);
  // And the whole: no bare LF left, every CR LF pair intact.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == '\n') {
      ASSERT_TRUE(i > 0 && expected[i - 1] == '\r') << i;
    }
  }
}

FileTime Utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(LsLine, RecentOldAndFutureFiles) {
  // Forces UTC so that the listing's local-time fields match the UTC times below.
  setenv("TZ", "UTC", 1);
  tzset();
  // Against this time, the July 2 file shows its time of day, while the December 2023 file and the
  // file dated one day ahead show a year.
  FileTime now = Utc(2024, 7, 15, 12, 0, 0);
  struct Case {
    FileInfo info;
    std::string line;
  } cases[] = {
      {{"ecg.pdf", 1234, 0644, false, Utc(2024, 7, 2, 9, 5, 0)},
       "-rw-r--r-- 1 ftp ftp         1234 Jul  2 09:05 ecg.pdf"},
      {{"old.xml", 7, 0600, false, Utc(2023, 12, 24, 9, 5, 0)},
       "-rw------- 1 ftp ftp            7 Dec 24  2023 old.xml"},
      {{"future", 0, 0644, false, Utc(2024, 7, 16, 0, 0, 0)},
       "-rw-r--r-- 1 ftp ftp            0 Jul 16  2024 future"},
      {{"sub", 4096, 0755, true, Utc(2024, 3, 1, 23, 59, 0)},
       "drwxr-xr-x 1 ftp ftp         4096 Mar  1 23:59 sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info.name);
    EXPECT_EQ(LsLine(c.info, now), c.line);
  }
}

// The modify fact is in UTC as YYYYMMDDHHMMSS, directories have no size fact, and the perm letters
// differ for files and directories. Exactly one space separates the facts from the name, which may
// itself hold spaces.
TEST(Mlsx, FactsInUtcThenOneSpaceAndTheName) {
  FileInfo file{"a b.pdf", 12, 0644, false, Utc(2024, 1, 2, 15, 4, 5)};
  EXPECT_EQ(MlsxLine(file, FactType::File, file.name),
            "type=file;size=12;modify=20240102150405;perm=adfrw; a b.pdf");
  FileInfo dir{"d", 0, 0755, true, Utc(2024, 1, 2, 15, 4, 5)};
  EXPECT_EQ(MlsxLine(dir, FactType::Cdir, "."), "type=cdir;modify=20240102150405;perm=cdeflmp; .");
  EXPECT_EQ(MlsxLine(dir, FactType::Pdir, ".."), "type=pdir;modify=20240102150405;perm=cdeflmp; ..");
}

// A fractional seconds part is accepted. Fewer than 14 digits, a non-digit, month 13 and February
// 30 are each refused.
TEST(Mdtm, FormatsAndParsesUtc) {
  FileTime t;
  ASSERT_TRUE(ParseMdtm("20240102150405", t));
  EXPECT_EQ(t, Utc(2024, 1, 2, 15, 4, 5));
  EXPECT_EQ(FormatMdtm(t), "20240102150405");
  ASSERT_TRUE(ParseMdtm("20240102150405.123", t));
  for (const char* bad : {"", "2024010215040", "20241302150405", "2024010215040x", "20240230120000"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseMdtm(bad, t));
  }
}

// The PORT port is p1*256+p2, so 4,1 gives 1025. EPRT uses its first character as the delimiter
// and needs a closing one. The protocol number must match the address family (1 for IPv4, 2 for
// IPv6), and ports 0 and 70000 are refused.
TEST(DataArguments, PortAndEprt) {
  auto port = ParsePortArg("127,0,0,1,4,1");
  ASSERT_TRUE(port);
  EXPECT_EQ(port->address().to_string(), "127.0.0.1");
  EXPECT_EQ(port->port(), 1025);
  auto eprt4 = ParseEprtArg("|1|10.0.0.2|6275|");
  ASSERT_TRUE(eprt4);
  EXPECT_EQ(eprt4->address().to_string(), "10.0.0.2");
  EXPECT_EQ(eprt4->port(), 6275);
  auto eprt6 = ParseEprtArg("!2!::1!5282!");
  ASSERT_TRUE(eprt6);
  EXPECT_TRUE(eprt6->address().is_v6());
  for (const char* bad : {"", "1,2,3,4,5", "1,2,3,4,5,6,7", "256,0,0,1,1,1", "a,b,c,d,e,f", "1,2,3,4,5,"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParsePortArg(bad));
  }
  for (const char* bad : {"", "|1|::1|21|", "|2|1.2.3.4|21|", "|3|1.2.3.4|21|", "|1|1.2.3.4|0|",
                          "|1|1.2.3.4|70000|", "|1|1.2.3.4|21", "|1|x|21|"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseEprtArg(bad));
  }
}

// ABOR, STAT and QUIT are also allowed while a transfer runs. Lookup matches exact words only, so
// "user" is not found.
TEST(CommandTable, HoldsTheEightyOneWordsWithTheirLoginRule) {
  EXPECT_EQ(CommandCount(), 81u);
  std::vector<std::string> before_login = {"USER", "PASS", "AUTH", "PROT", "PBSZ", "CLNT",
                                           "FEAT", "SYST", "NOOP", "OPTS", "QUIT"};
  for (const auto& w : before_login) {
    SCOPED_TRACE(w);
    ASSERT_NE(FindCommand(w), nullptr);
    EXPECT_TRUE(FindCommand(w)->flags & kBeforeLogin);
  }
  for (const char* w : {"ABOR", "STAT", "QUIT"}) EXPECT_TRUE(FindCommand(w)->flags & kDuringTransfer) << w;
  for (const char* w : {"LIST", "RETR", "STOR", "MLSD", "XSHA512", "REIN", "XCUP", "SITE"}) {
    ASSERT_NE(FindCommand(w), nullptr) << w;
    EXPECT_FALSE(FindCommand(w)->flags & kBeforeLogin) << w;
  }
  EXPECT_EQ(FindCommand("user"), nullptr);  // callers upper-case first
  EXPECT_EQ(FindCommand("XYZZY"), nullptr);
}

}  // namespace
}  // namespace ftp

/*
 * Tests SplitTarget and QueryValue. SplitTarget cuts a request target at its first '?'. QueryValue
 * returns the decoded value of the first usable pair with the given key. Pairs are split on '&'. A
 * pair holding ';', or a bad or truncated percent escape in its key or value, is skipped and the
 * search goes on. '+' decodes to a space, and keys are compared case-sensitively after decoding.
 */
#include "httpserver/query.hpp"

#include <gtest/gtest.h>

namespace httpserver {
namespace {

TEST(SplitTarget, CutsAtTheFirstQuestionMark) {
  EXPECT_EQ(SplitTarget("/signal?filename=a?b").path, "/signal");
  EXPECT_EQ(SplitTarget("/signal?filename=a?b").query, "filename=a?b");
  EXPECT_EQ(SplitTarget("/records").path, "/records");
  EXPECT_EQ(SplitTarget("/records").query, "");
  // A bare trailing '?' still leaves a path without it.
  EXPECT_EQ(SplitTarget("/records?").path, "/records");
}

TEST(QueryValue, DecodesTheFirstFilename) {
  struct Case {
    std::string_view name, query, want;
  };
  // An empty value still counts as a match, so "filename=&filename=g" gives "" and the later pair
  // is ignored. The result therefore cannot tell a missing key from an empty value. Escapes decode
  // to any byte, including NUL.
  const Case cases[] = {
      {"plain", "filename=a.pdf", "a.pdf"},
      {"missing", "other=1", ""},
      {"empty query", "", ""},
      {"no equals sign", "filename", ""},
      {"plus is space", "filename=my+file.pdf", "my file.pdf"},
      {"percent escapes", "filename=%41%2fb%5C%2B", "A/b\\+"},
      {"escaped key", "file%6Eame=x", "x"},
      {"first one wins", "filename=a&filename=b", "a"},
      {"bad escape skipped, next counts", "filename=%zz&filename=b", "b"},
      {"truncated escape skipped", "filename=a%4&filename=c", "c"},
      {"semicolon pair skipped", "filename=a;b&filename=c", "c"},
      {"semicolon in other pair", "x=1;2&filename=d", "d"},
      {"bad escape in key", "file%g=1&filename=e", "e"},
      {"value with equals", "filename=a=b", "a=b"},
      {"empty pairs", "&&filename=f&", "f"},
      {"case-sensitive key", "FileName=a", ""},
      {"escaped NUL kept", "filename=a%00b", std::string_view("a\0b", 3)},
      {"empty value first", "filename=&filename=g", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QueryValue(c.query, "filename"), c.want);
  }
}

// A million empty pairs come before the real one, and a second query is a million lone '%' signs
// that form one broken pair.
TEST(QueryValue, AbsurdQueriesStayCheap) {
  std::string query(1 << 20, '&');
  query += "filename=z";
  EXPECT_EQ(QueryValue(query, "filename"), "z");
  EXPECT_EQ(QueryValue(std::string(1 << 20, '%'), "filename"), "");
}

}  // namespace
}  // namespace httpserver

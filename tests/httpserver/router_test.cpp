/*
 * Tests Route, which maps a method and path to an Endpoint, or reports NotFound or
 * MethodNotAllowed. GET /ping and GET /signal are served, and so are GET and DELETE on /records
 * with or without one trailing slash. Paths are compared exactly and case-sensitively. A method
 * outside the known set is refused on every path with an empty allow list. A known method on a
 * listed path that does not serve it gets that path's methods back.
 */
#include "httpserver/router.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace httpserver {
namespace {

using Kind = RouteDecision::Kind;

TEST(Route, FindsEndpointsByExactMethodAndPath) {
  struct Case {
    std::string_view method, path;
    Endpoint want;
  };
  const Case cases[] = {
      {"GET", "/ping", Endpoint::Ping},
      {"GET", "/records", Endpoint::ListRecords},
      {"GET", "/records/", Endpoint::ListRecords},
      {"DELETE", "/records", Endpoint::DeleteRecord},
      {"DELETE", "/records/", Endpoint::DeleteRecord},
      {"GET", "/signal", Endpoint::GetSignal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.path));
    const RouteDecision d = Route(c.method, c.path);
    EXPECT_EQ(d.kind, Kind::Found);
    EXPECT_EQ(d.endpoint, c.want);
  }
}

// Known methods on paths outside the table give NotFound; this includes a second trailing slash, a
// changed case and a doubled leading slash.
TEST(Route, PathsOutsideTheTableAreNotFound) {
  for (std::string_view path : {"/", "", "/ping/", "/signal/", "/records/x", "/records//", "/Records",
                                "/PING", "//records", "/records/?", "/pingx", "*"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Route("GET", path).kind, Kind::NotFound);
    EXPECT_EQ(Route("POST", path).kind, Kind::NotFound);
  }
}

TEST(Route, KnownPathWithOtherMethodListsItsMethods) {
  struct Case {
    std::string_view method, path;
    std::vector<std::string_view> allow;
  };
  const Case cases[] = {
      {"POST", "/records", {"GET", "DELETE"}},
      {"PUT", "/records/", {"GET", "DELETE"}},
      {"HEAD", "/ping", {"GET"}},
      {"OPTIONS", "/signal", {"GET"}},
      {"DELETE", "/signal", {"GET"}},
      {"HEAD", "/records", {"GET", "DELETE"}},
      {"TRACE", "/ping", {"GET"}},
      {"CONNECT", "/records", {"GET", "DELETE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + std::string(c.path));
    RouteDecision d = Route(c.method, c.path);
    EXPECT_EQ(d.kind, Kind::MethodNotAllowed);
    // The test does not fix the order of the allow list, so both sides are sorted before they are
    // compared.
    std::ranges::sort(d.allow);
    std::vector<std::string_view> want = c.allow;
    std::ranges::sort(want);
    EXPECT_EQ(d.allow, want);
  }
}

TEST(Route, UnknownMethodsAreRefusedOnAnyPathWithoutAllow) {
  // Lower-case or padded spellings are unknown methods. Even /nowhere answers MethodNotAllowed
  // here rather than NotFound, so the method check comes before the path lookup.
  for (std::string_view method : {"PROPFIND", "get", "Get", "BREW", "GET "}) {
    for (std::string_view path : {"/ping", "/records", "/nowhere"}) {
      SCOPED_TRACE(std::string(method) + " " + std::string(path));
      const RouteDecision d = Route(method, path);
      EXPECT_EQ(d.kind, Kind::MethodNotAllowed);
      EXPECT_TRUE(d.allow.empty());
    }
  }
}

}  // namespace
}  // namespace httpserver

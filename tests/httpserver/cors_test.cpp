/*
 * Tests for the CORS helpers: NormaliseHeaderNames, DecideCors over a three-origin policy, and
 * DefaultCorsPolicy. DecideCors takes a request's method, its Origin and the two
 * Access-Control-Request values. It returns whether the request is a preflight, plus the headers
 * to add, and those headers always begin with Vary entries. A request is a preflight only when its
 * method is exactly "OPTIONS", an Origin is present (even an empty one) and the requested method
 * is non-empty. Any other request is actual and gets Allow-Origin only when both its origin and
 * its method are allowed.
 */
#include "httpserver/cors.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace httpserver {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using ::testing::ElementsAre;
using ::testing::Pair;

// The entries are lower-case, yet the cases below match origins sent in capitals. The echoed
// Allow-Origin keeps the request's own spelling.
const CorsPolicy kPolicy{{"http://localhost:5173", "http://localhost:9000", "https://viewer.example.org"}};

// Names are split on commas and spaces, empty pieces are dropped, and characters such as '*' or
// non-ASCII bytes are removed. A letter is upper-cased only when it starts the input or follows a
// hyphen in the original text; otherwise it is lower-cased. So in "ünï-code" the 'n' follows bytes
// that were dropped and stays lower-case, giving "n-Code".
TEST(NormaliseHeaderNames, SplitsFiltersAndCapitalises) {
  struct Case {
    std::string_view in;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"content-type, X-CUSTOM", {"Content-Type", "X-Custom"}},
      {"", {}},
      {" , ,, ", {}},
      {"a b,c", {"A", "B", "C"}},
      {"x-requested-with", {"X-Requested-With"}},
      {"x_y.z-9a", {"X_y.z-9a"}},
      {"my*header", {"Myheader"}},
      {"ünï-code", {"n-Code"}},
      {"--a", {"--A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(NormaliseHeaderNames(c.in), c.want);
  }
}

// In an allowed preflight the three Vary entries come first. Then come the origin as sent, the
// requested method upper-cased ("delete" becomes "DELETE"), and the requested headers normalised.
TEST(DecideCors, PreflightFromAllowedOriginEchoesOriginMethodAndHeaders) {
  const CorsDecision d = DecideCors(kPolicy, {.method = "OPTIONS",
                                              .origin = "HTTP://LOCALHOST:5173",
                                              .requestedMethod = "delete",
                                              .requestedHeaders = "content-type, X-CUSTOM"});
  EXPECT_TRUE(d.preflight);
  EXPECT_THAT(d.headers, ElementsAre(Pair("Vary", "Origin"), Pair("Vary", "Access-Control-Request-Method"),
                                     Pair("Vary", "Access-Control-Request-Headers"),
                                     Pair("Access-Control-Allow-Origin", "HTTP://LOCALHOST:5173"),
                                     Pair("Access-Control-Allow-Methods", "DELETE"),
                                     Pair("Access-Control-Allow-Headers", "Content-Type, X-Custom")));
}

// Refused preflights are still marked as preflights, but they carry nothing beyond Vary. A
// trailing slash on the origin, or a trailing space on the method, is not trimmed, so such values
// do not match.
TEST(DecideCors, RefusedPreflightsCarryOnlyTheVaryValues) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> origin;
    std::string_view requestedMethod;
  };
  const Case cases[] = {
      {"unknown origin", "http://evil.example", "GET"},
      {"empty origin", "", "GET"},
      {"origin with path", "http://localhost:5173/", "GET"},
      {"method not allowed", "http://localhost:9000", "POST"},
      {"method with extra", "http://localhost:9000", "GET "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CorsDecision d = DecideCors(kPolicy, {.method = "OPTIONS",
                                                .origin = c.origin,
                                                .requestedMethod = c.requestedMethod,
                                                .requestedHeaders = "x"});
    EXPECT_TRUE(d.preflight);
    EXPECT_THAT(d.headers, ElementsAre(Pair("Vary", "Origin"), Pair("Vary", "Access-Control-Request-Method"),
                                       Pair("Vary", "Access-Control-Request-Headers")));
  }
}

// An empty Access-Control-Request-Headers leaves out Allow-Headers altogether. A requested
// "options" is accepted and echoed as "OPTIONS".
TEST(DecideCors, PreflightWithoutRequestedHeadersHasNoAllowHeaders) {
  const CorsDecision d = DecideCors(kPolicy, {.method = "OPTIONS",
                                              .origin = "https://viewer.example.org",
                                              .requestedMethod = "options",
                                              .requestedHeaders = ""});
  EXPECT_TRUE(d.preflight);
  EXPECT_THAT(d.headers, ElementsAre(Pair("Vary", "Origin"), Pair("Vary", "Access-Control-Request-Method"),
                                     Pair("Vary", "Access-Control-Request-Headers"),
                                     Pair("Access-Control-Allow-Origin", "https://viewer.example.org"),
                                     Pair("Access-Control-Allow-Methods", "OPTIONS")));
}

// Actual requests vary only on Origin. The method comparison ignores case here ("get" passes), and
// POST is refused even from a listed origin.
TEST(DecideCors, ActualRequests) {
  struct Case {
    std::string_view name;
    std::string_view method;
    std::optional<std::string_view> origin;
    std::string_view requestedMethod;
    Headers want;
  };
  const Headers varyOnly{{"Vary", "Origin"}};
  const Case cases[] = {
      {"no origin", "GET", std::nullopt, "", varyOnly},
      {"allowed origin",
       "GET",
       "http://localhost:9000",
       "",
       {{"Vary", "Origin"}, {"Access-Control-Allow-Origin", "http://localhost:9000"}}},
      {"allowed origin in capitals",
       "DELETE",
       "HTTP://LocalHost:9000",
       "",
       {{"Vary", "Origin"}, {"Access-Control-Allow-Origin", "HTTP://LocalHost:9000"}}},
      {"lower-case method",
       "get",
       "http://localhost:9000",
       "",
       {{"Vary", "Origin"}, {"Access-Control-Allow-Origin", "http://localhost:9000"}}},
      {"method not allowed", "POST", "http://localhost:9000", "", varyOnly},
      {"unknown origin", "GET", "http://localhost:9001", "", varyOnly},
      // OPTIONS without a requested method, or without an origin, is an actual request and gets routed.
      {"options without requested method",
       "OPTIONS",
       "http://localhost:9000",
       "",
       {{"Vary", "Origin"}, {"Access-Control-Allow-Origin", "http://localhost:9000"}}},
      {"options without origin", "OPTIONS", std::nullopt, "GET", varyOnly},
      {"lower-case options is not a preflight",
       "options",
       "http://localhost:9000",
       "GET",
       {{"Vary", "Origin"}, {"Access-Control-Allow-Origin", "http://localhost:9000"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CorsDecision d = DecideCors(kPolicy, {.method = c.method,
                                                .origin = c.origin,
                                                .requestedMethod = c.requestedMethod,
                                                .requestedHeaders = ""});
    EXPECT_FALSE(d.preflight);
    EXPECT_EQ(d.headers, c.want);
  }
}

// Pins the count and the first two entries, and checks that no entry holds an ASCII capital
// letter.
TEST(DefaultCorsPolicy, HoldsTheFourOriginsLowerCased) {
  const CorsPolicy& policy = DefaultCorsPolicy();
  ASSERT_EQ(policy.allowedOrigins.size(), 4u);
  EXPECT_EQ(policy.allowedOrigins[0], "http://localhost:5173");
  EXPECT_EQ(policy.allowedOrigins[1], "http://localhost:9000");
  for (const std::string& origin : policy.allowedOrigins) {
    EXPECT_EQ(origin.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << origin;
  }
}

}  // namespace
}  // namespace httpserver

/*
 * Tests RequestParser, which parses an HTTP request and drains its body while keeping only the
 * request line and the first Origin, Access-Control-Request-Method and
 * Access-Control-Request-Headers values in head(). The local Parse helper feeds bytes until the
 * message is done, an error occurs or no progress is made. It returns the number of bytes
 * consumed, so tests can show that parsing stops exactly at the end of one message.
 */
#include "httpserver/request.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace httpserver {
namespace {

// Feeds `wire` to a fresh parser the way the session sets it up; returns bytes consumed.
std::size_t Parse(RequestParser& parser, std::string_view wire, boost::beast::error_code& ec) {
  parser.header_limit(1u << 20);
  // The uint64 maximum imposes no body limit, which lets the 3,000,000-byte case through.
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  std::size_t used = 0;
  while (used < wire.size() && !parser.is_done()) {
    const std::size_t n = parser.put(boost::asio::buffer(wire.data() + used, wire.size() - used), ec);
    // A zero count means the parser consumed nothing from what it was offered, so looping again
    // would make no progress.
    if (ec || n == 0) break;
    used += n;
  }
  return used;
}

// The method keeps its lower case and HTTP/1.0 is stored as 10. Header names match regardless of
// case, so "origin" is the one kept. The first Access-Control-Request-Method wins even though it
// is empty. Connection: keep-alive makes the 1.0 request keep-alive.
TEST(RequestParser, KeepsRequestLineAndFirstCrossOriginValues) {
  RequestParser parser;
  boost::beast::error_code ec;
  Parse(parser,
        "options /x?a=b HTTP/1.0\r\norigin: http://A\r\nOrigin: http://B\r\n"
        "Access-Control-Request-Method:\r\nAccess-Control-Request-Method: GET\r\n"
        "Access-Control-Request-Headers: a, b\r\nConnection: keep-alive\r\n\r\n",
        ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(parser.is_done());
  const RequestHead& head = parser.head();
  EXPECT_EQ(head.method, "options");
  EXPECT_EQ(head.target, "/x?a=b");
  EXPECT_EQ(head.version, 10);
  EXPECT_EQ(head.origin, "http://A");
  EXPECT_EQ(head.requestedMethod, "");  // the first one counts, even when empty
  EXPECT_EQ(head.requestedHeaders, "a, b");
  EXPECT_TRUE(parser.keep_alive());
}

// Each message is followed by another request. The consumed count must equal the first message
// alone, so the parser stops right after a sized body, after a chunked body with a chunk
// extension, and after a header-only request.
TEST(RequestParser, DrainsBodiesToTheEndOfTheMessage) {
  struct Case {
    std::string name, wire;
  };
  const std::string next = "GET /next HTTP/1.1\r\n\r\n";
  const Case cases[] = {
      {"sized", "POST /p HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"},
      {"chunked",
       "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n"},
      {"large", "PUT /p HTTP/1.1\r\nContent-Length: 3000000\r\n\r\n" + std::string(3000000, 'z')},
      {"empty origin", "GET /p HTTP/1.1\r\nOrigin:\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestParser parser;
    boost::beast::error_code ec;
    const std::size_t used = Parse(parser, c.wire + next, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_TRUE(parser.is_done());
    EXPECT_EQ(used, c.wire.size());
  }
}

// A 500,000-byte Cookie field stays under the 1 MiB header limit set in Parse, and the Origin
// after it is still read.
TEST(RequestParser, OneFieldLongerThan64KiBIsAccepted) {
  RequestParser parser;
  boost::beast::error_code ec;
  Parse(parser, "GET /p HTTP/1.1\r\nCookie: " + std::string(500000, 'c') + "\r\nOrigin: o\r\n\r\n", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(parser.head().origin, "o");
}

}  // namespace
}  // namespace httpserver

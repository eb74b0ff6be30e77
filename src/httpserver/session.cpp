/*
 * Serves one TCP connection as a coroutine. Each request is read through a fresh Beast parser,
 * answered by Respond, stamped with version, date and keep-alive, and written back. Respond makes
 * the cross-origin decision first: a preflight gets an empty 200, and every other request goes
 * through the router and, when a route is found, the endpoint coroutine. Any read failure ends the
 * loop, and only those that are parse errors get a 400 or 431 refusal first.
 */
#include "httpserver/session.hpp"

#include <chrono>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "httpserver/cors.hpp"
#include "httpserver/query.hpp"
#include "httpserver/router.hpp"

namespace httpserver {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// RFC 7231 date of the current second, formatted once per second and thread.
const std::string& HttpDate() {
  // The -1 start makes each thread format the date on its first call. The returned reference stays
  // valid on that thread.
  thread_local std::time_t cachedSecond = -1;
  thread_local std::string cached;
  const std::time_t now = std::time(nullptr);
  if (now != cachedSecond) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    cached.assign(text, n);
    cachedSecond = now;
  }
  return cached;
}

bool IsParseError(const beast::error_code& ec) {
  // Beast's HTTP errors share one category. Any code of that category counts as a parse error
  // except the three that mean the stream ended or was cut short, and those get no answer.
  if (ec.category() != http::make_error_code(http::error::bad_target).category()) return false;
  return ec != http::error::end_of_stream && ec != http::error::partial_message &&
         ec != http::error::short_read;
}

// The answer to a request that could not be parsed; the connection closes after it.
Response Refusal(const beast::error_code& ec) {
  // Only header_limit, raised when the head exceeds kHeaderLimit, maps to 431; every other parse
  // error gets a 400.
  Response res = ec == http::error::header_limit ? ErrorAnswer(http::status::request_header_fields_too_large,
                                                               "431 Request Header Fields Too Large")
                                                 : ErrorAnswer(http::status::bad_request, "400 Bad Request");
  res.keep_alive(false);
  res.prepare_payload();
  return res;
}

}  // namespace

asio::awaitable<Response> Respond(const Context& context, const RequestHead& request) {
  const std::string_view method = request.method;
  const CorsDecision cors = DecideCors(
      context.cors,
      CorsRequest{
          .method = method,
          .origin = request.origin ? std::optional<std::string_view>(*request.origin) : std::nullopt,
          .requestedMethod = request.requestedMethod,
          .requestedHeaders = request.requestedHeaders,
      });

  Response res;
  if (cors.preflight) {
    res = EmptyAnswer(http::status::ok);
  } else {
    const Target target = SplitTarget(request.target);
    RouteDecision route = Route(method, target.path);
    switch (route.kind) {
      case RouteDecision::Kind::Found:
        res = co_await RunEndpoint(route.endpoint, context, target.query);
        break;
      case RouteDecision::Kind::NotFound:
        res = ErrorAnswer(http::status::not_found, "404 page not found");
        break;
      case RouteDecision::Kind::MethodNotAllowed:
        res = EmptyAnswer(http::status::method_not_allowed);
        for (std::string_view allowed : route.allow)
          res.insert(http::field::allow, beast::string_view(allowed.data(), allowed.size()));
        break;
    }
  }
  // Cross-origin headers are added to every kind of answer, 404 and 405 included.
  for (const auto& [name, value] : cors.headers) res.insert(name, value);
  co_return res;
}

asio::awaitable<void> RunSession(tcp::socket socket, const Context& context) {
  beast::flat_buffer buffer;
  beast::error_code ec;
  for (;;) {
    // A parser handles one message, so each request gets a new one. The buffer lives across
    // iterations because it may already hold the start of the next pipelined request.
    RequestParser parser;
    parser.header_limit(kHeaderLimit);
    // The body is thrown away as it arrives, so its size costs no memory. (Beast 1.74 treats an
    // unset limit as exceeded by any Content-Length, hence the largest value instead of none.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    co_await http::async_read(socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (IsParseError(ec)) {
        Response refusal = Refusal(ec);
        co_await http::async_write(socket, refusal, asio::redirect_error(asio::use_awaitable, ec));
      }
      break;
    }

    Response res = co_await Respond(context, parser.head());
    // An HTTP/1.0 request gets a 1.0 answer; any other version is answered as 1.1.
    res.version(parser.head().version == 10 ? 10 : 11);
    res.set(http::field::date, HttpDate());
    // Follows what the parser read from the request's version and Connection header; false ends
    // the loop after this write.
    res.keep_alive(parser.keep_alive());
    res.prepare_payload();
    co_await http::async_write(socket, res, asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !res.keep_alive()) break;
  }
  // Errors from shutdown and close land in ec and are ignored, since the peer may already be gone.
  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

}  // namespace httpserver

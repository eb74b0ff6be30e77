#pragma once
// One HTTP/1.1 connection: read a request (its body drained and dropped), answer it through the
// cross-origin layer, the router and the endpoint, and repeat while the client keeps the connection.
// A malformed request gets 400 (431 for headers over 1 MiB) and the connection is closed; a client
// that vanishes just ends the session. The coroutine frame owns the socket and buffer.

// clang-format off
#include "common/asio.hpp"  // before any Asio header
// clang-format on

#include "httpserver/answer.hpp"
#include "httpserver/handlers.hpp"
#include "httpserver/request.hpp"

namespace httpserver {

inline constexpr std::uint32_t kHeaderLimit = 1u << 20;

// The answer to one parsed request, cross-origin headers included ("Content-Length" and connection
// headers are the session's).
[[nodiscard]] boost::asio::awaitable<Response> Respond(const Context& context, const RequestHead& request);

[[nodiscard]] boost::asio::awaitable<void> RunSession(boost::asio::ip::tcp::socket socket,
                                                      const Context& context);

}  // namespace httpserver

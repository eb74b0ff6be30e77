#pragma once
// The endpoints behind the route table. Store work (listing, removal, signal lookup) blocks on the
// store's mutex and on the file system, so it runs on the worker pool and the I/O thread only awaits
// its answer; the answer, JSON included, is built there too.

// clang-format off
#include "common/asio.hpp"  // before any Asio header
// clang-format on

#include <string_view>

#include "httpserver/answer.hpp"
#include "httpserver/cors.hpp"
#include "httpserver/router.hpp"
#include "service/record_service.hpp"

namespace httpserver {

// What every request needs; owned by the server and read-only while it serves.
struct Context {
  service::Store& store;
  boost::asio::thread_pool& workers;
  const CorsPolicy& cors;
};

// Runs `endpoint` for a request whose raw query string is `query`.
[[nodiscard]] boost::asio::awaitable<Response> RunEndpoint(Endpoint endpoint, const Context& context,
                                                           std::string_view query);

}  // namespace httpserver

#include "httpserver/handlers.hpp"

#include <exception>
#include <string>
#include <utility>

#include "dto/json.hpp"
#include "httpserver/query.hpp"

namespace httpserver {

namespace asio = boost::asio;

namespace {

// Runs `work` (returning a Response) on the worker pool and resumes the awaiting coroutine on its own
// executor with the answer. An exception in `work` (memory, in practice) becomes a 500 answer, so it
// never unwinds a worker thread.
template <class Work>
asio::awaitable<Response> OnWorkers(asio::thread_pool& workers, Work work) {
  auto initiate = [&workers, &work](auto handler) {
    auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
    asio::post(workers, [&work, handler = std::move(handler), guard = std::move(guard)]() mutable {
      Response answer;
      try {
        answer = work();
      } catch (const std::exception& e) {
        answer = ErrorAnswer(http::status::internal_server_error, e.what());
      }
      auto executor = guard.get_executor();
      asio::post(executor, [handler = std::move(handler), answer = std::move(answer)]() mutable {
        std::move(handler)(std::move(answer));
      });
    });
  };
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Response)>(initiate,
                                                                                         asio::use_awaitable);
}

Response Listing(service::Store& store) {
  auto listing = store.GetRecordsMetadata();
  if (!listing) return ErrorAnswer(http::status::internal_server_error, listing.error().text());
  return JsonAnswer(dto::EncodeMetadataList(*listing));
}

Response Signal(service::Store& store, const std::string& fileName) {
  auto json = store.GetSignalJson(fileName);
  if (!json) {
    if (service::IsNotFound(json.error())) return ErrorAnswer(http::status::not_found, "Signal not found");
    return ErrorAnswer(http::status::internal_server_error, json.error().text());
  }
  return JsonAnswer(std::move(*json));
}

}  // namespace

asio::awaitable<Response> RunEndpoint(Endpoint endpoint, const Context& context, std::string_view query) {
  service::Store& store = context.store;
  switch (endpoint) {
    case Endpoint::Ping:
      co_return TextAnswer("pong");
    case Endpoint::ListRecords:
      co_return co_await OnWorkers(context.workers, [&store] { return Listing(store); });
    case Endpoint::DeleteRecord: {
      std::string fileName = QueryValue(query, "filename");
      // The removal's own outcome is not reported: the fresh listing shows what happened.
      co_return co_await OnWorkers(context.workers, [&store, &fileName] {
        store.DeleteRecord(fileName);
        return Listing(store);
      });
    }
    case Endpoint::GetSignal: {
      std::string fileName = QueryValue(query, "filename");
      co_return co_await OnWorkers(context.workers, [&store, &fileName] { return Signal(store, fileName); });
    }
  }
  co_return ErrorAnswer(http::status::internal_server_error, "unknown endpoint");
}

}  // namespace httpserver

/*
 * Runs the HTTP API. Listen opens a dual-stack or IPv4 acceptor. Run starts the accept coroutine
 * and drives the io_context from ioThreads threads, and each accepted socket gets its own
 * RunSession coroutine sharing one Context. Store work from sessions runs on the separate worker
 * pool. Stop, or a fatal accept error, stops the io_context, which makes Run return; destruction
 * then waits for the worker pool.
 */
#include "httpserver/httpserver.hpp"

#include <chrono>
#include <exception>
#include <thread>
#include <vector>

#include "httpserver/cors.hpp"
#include "httpserver/handlers.hpp"
#include "httpserver/server.hpp"
#include "httpserver/session.hpp"
#include "logging/logging.hpp"

namespace httpserver {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

constexpr unsigned short kPort = 28980;

// Only faults that escape a session or the accept loop are logged; requests never are.
const logging::Logger& logger() {
  // The logger is created on first use as a function-local static, which C++ initialises once even
  // when several I/O threads reach it.
  static const logging::Logger log = logging::ComponentLogger("http_server");
  return log;
}

void LogEscaped(std::exception_ptr fault, std::string_view where) {
  if (!fault) return;
  try {
    std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    logger().Error(std::string(where) + ": " + e.what());
  } catch (...) {
    logger().Error(std::string(where) + ": unknown exception");
  }
}

// Accept failures that pass when the process or the system frees resources; others end serving.
bool IsTemporary(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec == boost::system::errc::too_many_files_open_in_system;
}

}  // namespace

struct Server::Impl {
  // Members are initialised in declaration order, so ioThreads is set before it sizes io, and
  // workers exists before context takes a reference to it. Zero ioThreads means the hardware
  // count, and both counts are at least one.
  Impl(service::Store& store, ServerOptions options)
      : ioThreads(options.ioThreads ? options.ioThreads : std::max(1u, std::thread::hardware_concurrency())),
        io(static_cast<int>(ioThreads)),
        workers(std::max(1u, options.workerThreads)),
        acceptor(io),
        context{store, workers, DefaultCorsPolicy()} {}

  asio::awaitable<void> AcceptLoop() {
    auto backoff = std::chrono::milliseconds(5);
    for (;;) {
      boost::system::error_code ec;
      tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        // Any other error ends the loop, and the completion handler in Run then stops the
        // io_context.
        if (!IsTemporary(ec)) co_return;
        asio::steady_timer pause(io, backoff);
        co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        // Waits grow 5, 10, 20 and so on up to 640 ms, then stay at 1000 ms; a successful accept
        // resets them to 5 ms.
        backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
        continue;
      }
      backoff = std::chrono::milliseconds(5);
      // A failure here only leaves Nagle's algorithm on; the connection is still served.
      socket.set_option(tcp::no_delay(true), ec);
      asio::co_spawn(socket.get_executor(), RunSession(std::move(socket), context),
                     [](std::exception_ptr fault) { LogEscaped(fault, "HTTP session failed"); });
    }
  }

  unsigned ioThreads;
  asio::io_context io;
  asio::thread_pool workers;
  tcp::acceptor acceptor;
  Context context;
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
  impl_->io.stop();
  // Jobs still running post their answers to the stopped io_context, which then destroys them with
  // the sessions waiting for them.
  impl_->workers.join();
}

common::Result<std::unique_ptr<Server>> Server::Listen(service::Store& store, const tcp::endpoint& endpoint,
                                                       ServerOptions options) {
  auto impl = std::make_unique<Impl>(store, options);
  boost::system::error_code ec;
  tcp::acceptor& acceptor = impl->acceptor;
  if (acceptor.open(endpoint.protocol(), ec)) return common::Fail("Can not open listener: " + ec.message());
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  // This lets one IPv6 socket also accept IPv4 connections as mapped addresses; a failure here is
  // not fatal.
  if (endpoint.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
  if (acceptor.bind(endpoint, ec)) return common::Fail("Can not bind listener: " + ec.message());
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec)) {
    return common::Fail("Can not listen: " + ec.message());
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

tcp::endpoint Server::LocalEndpoint() const {
  boost::system::error_code ec;
  return impl_->acceptor.local_endpoint(ec);
}

void Server::Run() {
  Impl& impl = *impl_;
  asio::co_spawn(impl.io, impl.AcceptLoop(), [&impl](std::exception_ptr fault) {
    LogEscaped(fault, "HTTP accept loop failed");
    impl.io.stop();
  });
  std::vector<std::thread> threads;
  // The calling thread counts as one of the ioThreads, so only ioThreads - 1 extra threads start.
  // Run returns once io.run has ended on all of them.
  for (unsigned i = 1; i < impl.ioThreads; ++i) threads.emplace_back([&impl] { impl.io.run(); });
  impl.io.run();
  for (std::thread& t : threads) t.join();
}

void Server::Stop() { impl_->io.stop(); }

void Start() {
  service::Store& store = service::DefaultStore();
  // ":28980": both address families where the host has IPv6, else IPv4 alone.
  auto server = Server::Listen(store, tcp::endpoint(tcp::v6(), kPort));
  if (!server) server = Server::Listen(store, tcp::endpoint(tcp::v4(), kPort));
  if (!server) return;
  (*server)->Run();
}

}  // namespace httpserver

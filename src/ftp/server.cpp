// The listener and accept loop; one session task per control connection.
#include "ftp/server.hpp"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <set>

#include "ftp/session.hpp"

namespace ftp {
namespace {

// Splits "host:port" / "[v6]:port"; an empty host means all IPv4 interfaces.
common::Result<std::pair<std::string, std::string>> SplitHostPort(std::string_view addr) {
  // rfind splits at the last colon, so "[::1]:2121" gives "[::1]" and "2121" before the brackets
  // come off.
  auto colon = addr.rfind(':');
  if (colon == std::string_view::npos) return common::Fail("missing port in address " + std::string(addr));
  std::string host(addr.substr(0, colon));
  std::string port(addr.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "0.0.0.0";
  if (port.empty()) return common::Fail("missing port in address " + std::string(addr));
  return std::pair{host, port};
}

// Accept failures worth waiting out: running out of descriptors or memory, or a connection that died
// before we took it.
bool IsTemporary(const ErrorCode& ec) {
  // Only system-category codes can be temporary; anything else ends the accept loop.
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EAGAIN:
    case EINTR:
    case ECONNABORTED:
    case ETIMEDOUT:
    case EPROTO:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct Server::Impl {
  // acceptor(ioc) relies on ioc being declared before acceptor, so it is built first.
  Impl(Driver& d, logging::FieldLogger l) : driver(d), log(std::move(l)), acceptor(ioc) {}

  Awaitable<void> AcceptLoop();
  Awaitable<void> RunSession(tcp::socket socket, std::uint64_t id);

  Driver& driver;
  logging::FieldLogger log;
  // Concurrency hint 1: one thread runs this context, and Stop posts onto it, so sessions,
  // stopping and served are touched from that thread only.
  asio::io_context ioc{1};
  Settings settings;
  tcp::acceptor acceptor;
  std::uint16_t port = 0;
  bool stopping = false;
  std::uint64_t next_id = 0;
  // Points to Sessions living in RunSession frames; each is inserted before Run and erased after
  // it, so Stop only reaches live sessions.
  std::set<Session*> sessions;
  // Serve's result: success unless the listener fails or the accept loop throws.
  common::Status served;
};

Awaitable<void> Server::Impl::AcceptLoop() {
  using namespace std::chrono_literals;
  std::chrono::milliseconds delay{0};
  asio::steady_timer backoff(ioc);
  for (;;) {
    ErrorCode ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // After Stop closes the acceptor, the pending accept fails and the loop ends without a
      // failure status.
      if (stopping || ec == asio::error::operation_aborted || !acceptor.is_open()) break;
      if (IsTemporary(ec)) {
        // The delay doubles from 5 ms (5, 10, ..., 640) and is then capped at 1000 ms; a
        // successful accept resets it to 0.
        delay = delay == 0ms ? 5ms : std::min<std::chrono::milliseconds>(delay * 2, 1000ms);
        log.Warn("Accept failed, retrying",
                 {"err", ec.message(), "retryMs", static_cast<std::int64_t>(delay.count())});
        backoff.expires_after(delay);
        co_await backoff.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      log.Error("Listener failed", {"err", ec.message()});
      served = common::Fail("listener failed: " + ec.message());
      break;
    }
    delay = 0ms;
    // Ids start at 1 and count up for the life of the Server.
    std::uint64_t id = ++next_id;
    // An exception from one session is only logged; the accept loop and other sessions go on.
    asio::co_spawn(ioc, RunSession(std::move(socket), id), [this, id](std::exception_ptr e) {
      if (!e) return;
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        log.Error("Session ended by an exception", {"clientId", id, "err", ex.what()});
      }
    });
  }
}

Awaitable<void> Server::Impl::RunSession(tcp::socket socket, std::uint64_t id) {
  Session session(std::move(socket), driver, settings, log.With({"clientId", id}), id);
  sessions.insert(&session);
  // A session accepted after Stop ran would be missed by Stop's loop over sessions, so it is
  // closed here at once.
  if (stopping) session.Close();
  co_await session.Run();
  sessions.erase(&session);
}

Server::Server(Driver& driver, logging::FieldLogger logger)
    : impl_(std::make_unique<Impl>(driver, std::move(logger))) {}

Server::~Server() = default;

common::Status Server::Listen() {
  auto settings = impl_->driver.GetSettings();
  if (!settings) {
    impl_->log.Error("Could not get the settings", {"err", settings.error().text()});
    return std::unexpected(settings.error());
  }
  impl_->settings = std::move(*settings);
  const std::string& addr = impl_->settings.listen_addr;
  auto fail = [&](const std::string& why) -> common::Status {
    impl_->log.Error("Could not listen", {"addr", addr, "err", why});
    return common::Fail("Can not listen on " + addr + ": " + why);
  };
  auto host_port = SplitHostPort(addr);
  if (!host_port) return fail(host_port.error().text());
  ErrorCode ec;
  tcp::resolver resolver(impl_->ioc);
  auto results = resolver.resolve(host_port->first, host_port->second,
                                  tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || results.empty()) return fail(ec ? ec.message() : "no address");
  // Only the first resolved address is used.
  tcp::endpoint endpoint = *results.begin();
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    ErrorCode ignored;
    acceptor.close(ignored);
    return fail(ec.message());
  }
  // The port is read from the bound socket, so a listen_addr with port 0 still reports the real
  // port through Port().
  impl_->port = acceptor.local_endpoint(ec).port();
  impl_->log.Info("Listening...",
                  {"address", endpoint.address().to_string(), "port", static_cast<unsigned>(impl_->port)});
  impl_->log.Info("Starting...");
  return {};
}

common::Status Server::Serve() {
  // Serve requires a successful Listen, since only Listen opens the acceptor.
  if (!impl_->acceptor.is_open()) return common::Fail("Serve called without a successful Listen");
  asio::co_spawn(impl_->ioc, impl_->AcceptLoop(), [this](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      impl_->log.Error("Accept loop ended by an exception", {"err", ex.what()});
      impl_->served = common::Fail(std::string("accept loop failed: ") + ex.what());
    }
  });
  // Blocks until the context runs out of work, that is, until the accept loop has ended and every
  // session has finished.
  impl_->ioc.run();
  impl_->log.Info("Stopped");
  return impl_->served;
}

common::Status Server::ListenAndServe() {
  auto listening = Listen();
  if (!listening) return listening;
  return Serve();
}

void Server::Stop() {
  // Posting makes Stop callable from any thread; the work itself runs on the io_context thread.
  asio::post(impl_->ioc, [impl = impl_.get()] {
    impl->stopping = true;
    ErrorCode ignored;
    impl->acceptor.close(ignored);
    // Each closed session removes itself from the set only after its Run returns, so the set is
    // not changed during this loop.
    for (Session* s : impl->sessions) s->Close();
  });
}

std::uint16_t Server::Port() const { return impl_->port; }

}  // namespace ftp

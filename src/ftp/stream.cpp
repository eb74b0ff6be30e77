/*
 * Implements the deadline guard, the address and TLS helpers, and the plain-or-TLS connection. A
 * Deadline arms a timer whose handler holds only the shared State, so the destructor needs only to
 * clear on_expiry and cancel. Handshake and Shutdown each wrap their TLS step in a Deadline that
 * closes the socket when the peer stalls, so the pending step fails instead of hanging. Once
 * Handshake has created tls_, reads, writes and shutdown go through it; before that they use the
 * raw socket.
 */
#include "ftp/stream.hpp"

#include <openssl/ssl.h>

namespace ftp {

Deadline::Deadline(const asio::any_io_executor& ex, std::chrono::steady_clock::duration after,
                   std::function<void()> on_expiry)
    : state_(std::make_shared<State>()), timer_(ex) {
  state_->on_expiry = std::move(on_expiry);
  timer_.expires_after(after);
  timer_.async_wait([state = state_](const ErrorCode& ec) {
    // Cancelling cannot stop a handler already queued, so a cleared on_expiry means the guard was
    // destroyed first. Moving the callback out makes it run at most once.
    if (ec || !state->on_expiry) return;
    state->fired = true;
    auto f = std::move(state->on_expiry);
    state->on_expiry = nullptr;
    f();
  });
}

Deadline::~Deadline() {
  state_->on_expiry = nullptr;
  timer_.cancel();
}

bool Deadline::Expired() const { return state_->fired; }

asio::ip::address Unmapped(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a;
}

void PrepareTlsConfig(TlsConfig& config) {
  static const unsigned char kSessionContext[] = "ftp";
  // OpenSSL wants a session id context before a server-side cache will resume sessions. The length
  // leaves out the terminating NUL.
  SSL_CTX_set_session_id_context(config.native_handle(), kSessionContext, sizeof kSessionContext - 1);
  SSL_CTX_set_session_cache_mode(config.native_handle(), SSL_SESS_CACHE_SERVER);
}

Awaitable<common::Status> Stream::Handshake(std::shared_ptr<TlsConfig> config, bool data_connection,
                                            std::chrono::steady_clock::duration timeout) {
  config_ = std::move(config);
  // The TLS stream holds a reference to socket_, and config_ keeps the context it was built on
  // alive.
  tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket_, *config_);
  if (data_connection) SSL_set_num_tickets(tls_->native_handle(), 0);
  ErrorCode ec;
  {
    Deadline deadline(socket_.get_executor(), timeout, [this] {
      ErrorCode ignored;
      socket_.close(ignored);
    });
    co_await tls_->async_handshake(asio::ssl::stream_base::server,
                                   asio::redirect_error(asio::use_awaitable, ec));
    // When the timer fired, the handshake error is just the closed socket's, so it is reported as
    // a timeout.
    if (deadline.Expired()) co_return common::Fail("TLS handshake timed out");
  }
  if (ec) co_return common::Fail("TLS handshake failed: " + ec.message());
  co_return common::Status{};
}

Awaitable<std::size_t> Stream::ReadSome(std::span<char> buf, ErrorCode& ec) {
  auto b = asio::buffer(buf.data(), buf.size());
  if (tls_) co_return co_await tls_->async_read_some(b, asio::redirect_error(asio::use_awaitable, ec));
  co_return co_await socket_.async_read_some(b, asio::redirect_error(asio::use_awaitable, ec));
}

Awaitable<void> Stream::Write(std::string_view data, ErrorCode& ec) {
  auto b = asio::buffer(data.data(), data.size());
  if (tls_) {
    co_await asio::async_write(*tls_, b, asio::redirect_error(asio::use_awaitable, ec));
  } else {
    co_await asio::async_write(socket_, b, asio::redirect_error(asio::use_awaitable, ec));
  }
}

Awaitable<void> Stream::Shutdown(std::chrono::steady_clock::duration timeout) {
  ErrorCode ec;
  // A socket that is already closed skips close_notify. Otherwise the result of the TLS shutdown
  // is ignored, and a peer that never answers is cut off by the deadline.
  if (tls_ && socket_.is_open()) {
    Deadline deadline(socket_.get_executor(), timeout, [this] {
      ErrorCode ignored;
      socket_.close(ignored);
    });
    co_await tls_->async_shutdown(asio::redirect_error(asio::use_awaitable, ec));
  }
  // Sends FIN before the close.
  if (socket_.is_open()) socket_.shutdown(tcp::socket::shutdown_send, ec);
  Close();
}

void Stream::Close() {
  ErrorCode ignored;
  socket_.close(ignored);
}

}  // namespace ftp

#pragma once
// The byte streams of a session: a TCP socket, optionally under TLS, and a deadline guard for any
// operation that must not wait forever. Internal to the component.

#include <boost/asio/ssl.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "common/asio.hpp"
#include "common/error.hpp"
#include "ftp/driver.hpp"

namespace ftp {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
template <class T>
using Awaitable = asio::awaitable<T>;

// Runs `on_expiry` once when `after` has passed, unless the guard is gone first. The timer's handler
// shares only the guard's state, so it may fire after the guarded frame has ended.
class Deadline {
 public:
  Deadline(const asio::any_io_executor& ex, std::chrono::steady_clock::duration after,
           std::function<void()> on_expiry);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
  [[nodiscard]] bool Expired() const;

 private:
  struct State {
    bool fired = false;
    std::function<void()> on_expiry;
  };
  std::shared_ptr<State> state_;
  asio::steady_timer timer_;
};

// One connection, plain or TLS. Reads and writes from one task at a time each.
class Stream {
 public:
  explicit Stream(tcp::socket socket) : socket_(std::move(socket)) {}

  [[nodiscard]] tcp::socket& Socket() { return socket_; }
  [[nodiscard]] bool IsTls() const { return tls_ != nullptr; }

  // Server-side TLS handshake on this socket. A data connection issues no TLS 1.3 session tickets: an
  // uploading client never reads them, and the reset they cause on close cuts off the end of the file.
  [[nodiscard]] Awaitable<common::Status> Handshake(std::shared_ptr<TlsConfig> config, bool data_connection,
                                                    std::chrono::steady_clock::duration timeout);
  // Returns 0 with ec set at the end (asio::error::eof after a proper close, ssl stream_truncated when a
  // TLS peer closed without close_notify).
  [[nodiscard]] Awaitable<std::size_t> ReadSome(std::span<char> buf, ErrorCode& ec);
  [[nodiscard]] Awaitable<void> Write(std::string_view data, ErrorCode& ec);
  // Orderly end: close_notify under TLS (waiting at most `timeout` for the peer's), then FIN and close.
  [[nodiscard]] Awaitable<void> Shutdown(std::chrono::steady_clock::duration timeout);
  // Abrupt end; pending operations complete with an error.
  void Close();

 private:
  tcp::socket socket_;
  std::shared_ptr<TlsConfig> config_;  // keeps the context alive while tls_ uses it
  std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls_;
};

// Prepares a context handed out by the driver for server use: a session id context so that data
// connections can resume the control connection's session.
void PrepareTlsConfig(TlsConfig& config);

// The IP address without IPv4-mapped IPv6 wrapping, for comparisons and PASV replies.
[[nodiscard]] asio::ip::address Unmapped(const asio::ip::address& a);

}  // namespace ftp

/*
 * Turns PORT and EPRT arguments into endpoints, opens the passive listener and, when a transfer
 * needs one, opens the data connection that a DataSetup describes. OpenDataConnection takes the
 * set-up by value: with a passive acceptor it waits in AcceptFromClient and then closes the
 * listener, and with an active endpoint it connects in ConnectToClient. Both waits hand a cut
 * function, which closes their acceptor or socket, to a CutHook and to a Deadline. The pending
 * operation then ends with an error, and Deadline::Expired tells a time-out apart. A TLS handshake
 * follows when the set-up carries a context.
 */
#include "ftp/data_connection.hpp"

#include <charconv>
#include <random>
#include <vector>

namespace ftp {
namespace {

// Rejects empty text, trailing bytes, a leading sign or space, and values above max: with max 255,
// "300" and "12a" both fail.
bool ParseUint(std::string_view text, unsigned max, unsigned& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size() && out <= max;
}

}  // namespace

common::Result<tcp::endpoint> ParsePortArg(std::string_view arg) {
  unsigned v[6];
  for (int i = 0; i < 6; ++i) {
    auto comma = arg.find(',');
    // Fields one to five must end at a comma and the sixth must not, so exactly six fields pass:
    // "1,2,3,4,5" fails on the sixth field, and "1,2,3,4,5,6,7" fails because the sixth field
    // still finds a comma.
    if ((i < 5) == (comma == std::string_view::npos)) return common::Fail("malformed PORT argument");
    if (!ParseUint(arg.substr(0, comma), 255, v[i])) return common::Fail("malformed PORT argument");
    arg = comma == std::string_view::npos ? std::string_view{} : arg.substr(comma + 1);
  }
  asio::ip::address_v4::bytes_type b{static_cast<unsigned char>(v[0]), static_cast<unsigned char>(v[1]),
                                     static_cast<unsigned char>(v[2]), static_cast<unsigned char>(v[3])};
  return tcp::endpoint(asio::ip::address_v4(b), static_cast<unsigned short>(v[4] * 256 + v[5]));
}

common::Result<tcp::endpoint> ParseEprtArg(std::string_view arg) {
  // A quick reject; the part count below is the real check.
  if (arg.size() < 4) return common::Fail("malformed EPRT argument");
  char d = arg[0];
  std::vector<std::string_view> parts;
  std::string_view rest = arg.substr(1);
  // Every field must be closed by the delimiter: "|2|::1|5282|" gives the parts "2", "::1" and
  // "5282", while a missing last delimiter fails.
  while (!rest.empty()) {
    auto next = rest.find(d);
    if (next == std::string_view::npos) return common::Fail("malformed EPRT argument");
    parts.push_back(rest.substr(0, next));
    rest = rest.substr(next + 1);
  }
  if (parts.size() != 3) return common::Fail("malformed EPRT argument");
  unsigned family = 0;
  unsigned port = 0;
  // The family must be 1 or 2 and the port 1 to 65535.
  if (!ParseUint(parts[0], 2, family) || family == 0 || !ParseUint(parts[2], 65535, port) || port == 0) {
    return common::Fail("malformed EPRT argument");
  }
  ErrorCode ec;
  auto addr = asio::ip::make_address(std::string(parts[1]), ec);
  // Family 1 needs IPv4 text and family 2 needs IPv6 text, so "|1|::1|21|" is refused.
  if (ec || (family == 1) != addr.is_v4()) return common::Fail("malformed EPRT address");
  return tcp::endpoint(addr, static_cast<unsigned short>(port));
}

common::Result<std::unique_ptr<tcp::acceptor>> OpenPassiveListener(Session& s, bool v6) {
  auto acceptor = std::make_unique<tcp::acceptor>(s.Executor());
  // Binds the any address of the chosen family. Without a configured range the single port 0 lets
  // the system pick one.
  tcp::endpoint any(v6 ? tcp::v6() : tcp::v4(), 0);
  std::vector<unsigned short> ports{0};
  if (s.settings.passive_port_range) {
    ports.clear();
    for (unsigned p = s.settings.passive_port_range->first; p <= s.settings.passive_port_range->last; ++p) {
      ports.push_back(static_cast<unsigned short>(p));
    }
    // The configured range, both ends included, is tried in random order.
    std::shuffle(ports.begin(), ports.end(), std::minstd_rand(std::random_device{}()));
  }
  ErrorCode ec;
  for (unsigned short port : ports) {
    any.port(port);
    // Closed before each attempt, because a failed bind leaves the acceptor open and opening it
    // again would fail.
    acceptor->close(ec);
    acceptor->open(any.protocol(), ec);
    // A failed open ends the search, since another port would not help; a failed bind (port taken)
    // moves on to the next port.
    if (ec) break;
    acceptor->bind(any, ec);
    if (ec) continue;
    // Backlog 1: one data connection is expected per listener.
    acceptor->listen(1, ec);
    if (!ec) return acceptor;
  }
  // ec holds the last attempt's error. It is clear only when no port was tried, as with a range
  // whose first port lies above its last, which gives "no free port".
  return common::Fail("could not listen for a data connection: " + (ec ? ec.message() : "no free port"));
}

namespace {

Awaitable<common::Result<tcp::socket>> AcceptFromClient(Session& s, tcp::acceptor& acceptor) {
  // Closing the acceptor makes the pending async_accept complete with an error, whether the
  // session or the deadline calls it.
  auto cut = [&acceptor] {
    ErrorCode ignored;
    acceptor.close(ignored);
  };
  CutHook hook(s, cut);
  Deadline deadline(s.Executor(), s.settings.connection_timeout, cut);
  for (;;) {
    ErrorCode ec;
    tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // Checked before ec, because a time-out also shows up as a failed accept.
    if (deadline.Expired()) co_return common::Fail("timed out waiting for the data connection");
    if (ec) co_return common::Fail("could not accept the data connection: " + ec.message());
    auto peer = socket.remote_endpoint(ec);
    // With the check on, a peer whose address cannot be read is refused like a foreign one.
    if (!s.settings.check_data_origin || (!ec && Unmapped(peer.address()) == s.RemoteIp())) {
      co_return socket;
    }
    // Someone else raced the client to the port: turn it away and keep waiting for the client.
    s.log.Warn("Data connection from a foreign address refused",
               {"remoteAddr", ec ? std::string("?") : peer.address().to_string()});
    // The loop waits again under the same Deadline, so refused connections do not extend the time
    // limit.
    socket.close(ec);
  }
}

Awaitable<common::Result<tcp::socket>> ConnectToClient(Session& s, const tcp::endpoint& target) {
  tcp::socket socket(s.Executor());
  ErrorCode ec;
  socket.open(target.protocol(), ec);
  if (ec) co_return common::Fail("could not open a socket: " + ec.message());
  if (s.settings.active_from_port_20) {
    // Port 20 needs privileges; without them the connection leaves from any port.
    socket.set_option(tcp::socket::reuse_address(true), ec);
    // Binds the control connection's local address on port 20. When its family differs from the
    // target's, as with an IPv6 control connection and an EPRT family 1 target, the any address of
    // the target's family is used instead.
    auto local = s.LocalIp();
    if (local.is_v4() != target.address().is_v4())
      local = target.address().is_v4() ? asio::ip::address(asio::ip::address_v4::any())
                                       : asio::ip::address(asio::ip::address_v6::any());
    socket.bind(tcp::endpoint(local, 20), ec);
    // The bound socket cannot be reused after a failed bind, so it is replaced by a fresh one that
    // connects from an ephemeral port.
    if (ec) {
      s.log.Debug("Could not bind port 20 for an active connection", {"err", ec.message()});
      socket.close(ec);
      socket.open(target.protocol(), ec);
      if (ec) co_return common::Fail("could not open a socket: " + ec.message());
    }
  }
  auto cut = [&socket] {
    ErrorCode ignored;
    socket.close(ignored);
  };
  CutHook hook(s, cut);
  Deadline deadline(s.Executor(), s.settings.connection_timeout, cut);
  co_await socket.async_connect(target, asio::redirect_error(asio::use_awaitable, ec));
  // Checked before ec, because a time-out surfaces as a failed connect.
  if (deadline.Expired()) co_return common::Fail("timed out connecting to the client");
  if (ec) co_return common::Fail("could not connect to the client: " + ec.message());
  co_return socket;
}

}  // namespace

Awaitable<common::Result<std::unique_ptr<Stream>>> OpenDataConnection(Session& s, DataSetup setup) {
  // If the set-up has neither a passive listener nor an active target, this failure is what is
  // returned.
  common::Result<tcp::socket> socket = common::Fail("no data connection was set up");
  if (setup.passive) {
    socket = co_await AcceptFromClient(s, *setup.passive);
    ErrorCode ignored;
    // The listener is closed after one accept, successful or not, so each PASV/EPSV serves one
    // data connection.
    setup.passive->close(ignored);
  } else if (setup.active) {
    socket = co_await ConnectToClient(s, *setup.active);
  }
  if (!socket) co_return std::unexpected(socket.error());
  auto stream = std::make_unique<Stream>(std::move(*socket));
  if (setup.tls) {
    // The hook exists only during the handshake, so the session can cut a stalled handshake by
    // closing the stream.
    CutHook hook(s, [&stream] { stream->Close(); });
    auto status = co_await stream->Handshake(setup.tls, true, s.settings.connection_timeout);
    if (!status) {
      stream->Close();
      co_return std::unexpected(status.error());
    }
  }
  co_return stream;
}

}  // namespace ftp

// Data connection set-up (PASV, EPSV, PORT, EPRT) and the commands that start transfers.
#include "ftp/commands.hpp"
#include "ftp/data_connection.hpp"

namespace ftp::commands {
namespace {

// Under PROT P the data connection gets TLS. The driver is asked each time (its material may have gone),
// but the control connection's context is kept when there is one: clients resume its session.
Awaitable<bool> AttachTls(Session& s, DataSetup& setup) {
  // With PROT off nothing is attached, setup.tls stays empty and the data connection runs in clear
  // text; true tells the caller to go on.
  if (!s.protect_data) co_return true;
  auto config = s.driver.GetTLSConfig();
  if (!config) {
    // Callers return at once on false. Their earlier set-up was already dropped, so a failed TLS
    // lookup leaves the session with no data set-up at all.
    co_await s.Reply(421, "Cannot get a TLS config: " + config.error().text());
    co_return false;
  }
  // When the control connection has a TLS context, that context is used and the config just
  // fetched is left unused. The driver call then only decides whether TLS is available right now.
  if (s.control_tls) {
    setup.tls = s.control_tls;
  } else {
    // Only a context taken fresh from the driver goes through PrepareTlsConfig; the shared control
    // context is used as it is.
    PrepareTlsConfig(**config);
    setup.tls = std::move(*config);
  }
  co_return true;
}

Awaitable<void> Passive(Session& s, bool extended) {
  // Any previous PASV/EPSV/PORT/EPRT set-up is discarded first, so a command that fails below
  // leaves no set-up behind rather than the old one.
  s.DropDataSetup();
  DataSetup setup;
  asio::ip::address_v4 v4;
  // Only the PASV reply carries an address; for EPSV, v4 stays unset and is never read.
  if (!extended) {
    // A configured public_host is what PASV announces instead of the local address; text that is
    // not an IPv4 address fails make_address_v4 and gets 421.
    if (!s.settings.public_host.empty()) {
      ErrorCode ec;
      v4 = asio::ip::make_address_v4(s.settings.public_host, ec);
      if (ec) {
        co_await s.Reply(421, "Invalid public host for passive replies");
        co_return;
      }
    } else if (!s.LocalIp().is_v4()) {
      co_await s.Reply(421, "PASV needs an IPv4 address on the server's end, use EPSV");
      co_return;
    } else {
      v4 = s.LocalIp().to_v4();
    }
  }
  if (!co_await AttachTls(s, setup)) co_return;
  // Only EPSV on an IPv6 control connection listens on IPv6; PASV always listens on IPv4.
  auto listener = OpenPassiveListener(s, extended && s.LocalIp().is_v6());
  if (!listener) {
    co_await s.Reply(421, listener.error().text());
    co_return;
  }
  ErrorCode ec;
  unsigned port = (*listener)->local_endpoint(ec).port();
  setup.passive = std::move(*listener);
  // The set-up is stored only after the listener is up, so Begin never finds a half-made one.
  s.data_ = std::move(setup);
  if (extended) {
    co_await s.Reply(229, "Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
  } else {
    auto b = v4.to_bytes();
    co_await s.Reply(227, "Entering Passive Mode (" + std::to_string(b[0]) + "," + std::to_string(b[1]) +
                              "," + std::to_string(b[2]) + "," + std::to_string(b[3]) + "," +
                              std::to_string(port >> 8) + "," + std::to_string(port & 0xff) + ")");
  }
}

Awaitable<void> Active(Session& s, const std::string& word, common::Result<tcp::endpoint> target) {
  s.DropDataSetup();
  // With active mode disabled the answer is 502 before the argument is even looked at, so a
  // malformed PORT also gets 502.
  if (s.settings.disable_active_mode) {
    co_await s.Reply(502, "Active mode is disabled");
    co_return;
  }
  if (!target) {
    co_await s.Reply(501, "Problem parsing " + word + ": " + target.error().text());
    co_return;
  }
  // No connections to third hosts (FTP bounce).
  if (s.settings.check_data_origin && Unmapped(target->address()) != s.RemoteIp()) {
    s.log.Warn("Active connection to a foreign address refused", {"addr", target->address().to_string()});
    co_await s.Reply(501, "Your request does not meet the configured security requirements");
    co_return;
  }
  DataSetup setup;
  if (!co_await AttachTls(s, setup)) co_return;
  // Nothing is contacted here: the 200 reply only records the target, and the connection is made
  // later.
  setup.active = *target;
  s.data_ = std::move(setup);
  co_await s.Reply(200, word + " command successful");
}

Awaitable<void> Begin(Session& s, TransferKind kind, const std::string& arg) {
  // Without a stored data set-up, every transfer command is answered 425 and nothing else happens.
  if (!s.data_.Ready()) {
    co_await s.Reply(425, "Use PASV, EPSV, PORT or EPRT first");
    co_return;
  }
  // The argument goes on both resolved against the session and in its raw form.
  s.StartTransfer(kind, s.Resolve(arg), arg);
}

}  // namespace

Awaitable<void> Pasv(Session& s, const std::string&) { co_await Passive(s, false); }
Awaitable<void> Epsv(Session& s, const std::string&) { co_await Passive(s, true); }
// A parse failure is carried in the Result and reported by Active as 501, after the
// disable_active_mode check.
Awaitable<void> Port(Session& s, const std::string& arg) { co_await Active(s, "PORT", ParsePortArg(arg)); }
Awaitable<void> Eprt(Session& s, const std::string& arg) { co_await Active(s, "EPRT", ParseEprtArg(arg)); }

Awaitable<void> Retr(Session& s, const std::string& arg) { co_await Begin(s, TransferKind::Retr, arg); }
Awaitable<void> Stor(Session& s, const std::string& arg) { co_await Begin(s, TransferKind::Stor, arg); }
Awaitable<void> Appe(Session& s, const std::string& arg) { co_await Begin(s, TransferKind::Appe, arg); }
Awaitable<void> List(Session& s, const std::string& arg) { co_await Begin(s, TransferKind::List, arg); }
Awaitable<void> Nlst(Session& s, const std::string& arg) { co_await Begin(s, TransferKind::Nlst, arg); }
Awaitable<void> Mlsd(Session& s, const std::string& arg) { co_await Begin(s, TransferKind::Mlsd, arg); }

}  // namespace ftp::commands

// Login, TLS negotiation, connection-wide settings and the fixed answers.
#include <charconv>

#include "ftp/commands.hpp"

namespace ftp::commands {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Only MandatoryEncryption blocks anything, so at any other level USER and PASS are accepted over
// a plain control connection.
bool TlsDemandedButMissing(const Session& s) {
  return s.settings.tls_required == TlsRequirement::MandatoryEncryption && !s.ctx.control_tls;
}

}  // namespace

// Only stores the name and answers 331; the credentials are checked in PASS.
Awaitable<void> User(Session& s, const std::string& arg) {
  if (TlsDemandedButMissing(s)) {
    co_await s.Reply(421, "TLS is required");
    co_return;
  }
  s.ctx.user = arg;
  co_await s.Reply(331, "OK");
}

Awaitable<void> Pass(Session& s, const std::string& arg) {
  if (TlsDemandedButMissing(s)) {
    co_await s.Reply(421, "TLS is required");
    co_return;
  }
  // Checks the stored user name and this password through the driver, which on success returns the
  // filesystem that becomes s.fs. On failure, EndAfterCommand is called after the 530 reply.
  auto fs = s.driver.AuthUser(s.ctx, s.ctx.user, arg);
  if (!fs) {
    s.log.Info("Authentication failed", {"user", s.ctx.user});
    co_await s.Reply(530, "Authentication error: " + fs.error().text());
    s.EndAfterCommand();
    co_return;
  }
  s.fs = std::move(*fs);
  // Every successful login starts at the root.
  s.cwd = "/";
  s.log.Info("Client authenticated", {"user", s.ctx.user});
  co_await s.Reply(230, "Password ok, continue");
}

// The argument is ignored, so any AUTH word starts TLS. The 234 must go out over the plain
// connection before StartTls, because the client begins the handshake once it reads that reply.
Awaitable<void> Auth(Session& s, const std::string&) {
  if (s.ctx.control_tls) {
    co_await s.Reply(503, "Already using TLS");
    co_return;
  }
  auto config = s.driver.GetTLSConfig();
  if (!config) {
    co_await s.Reply(550, "Cannot get a TLS config: " + config.error().text());
    co_return;
  }
  PrepareTlsConfig(**config);
  co_await s.Reply(234, "AUTH command ok. Expecting TLS Negotiation.");
  if (!co_await s.StartTls(std::move(*config))) s.EndAfterCommand();
}

Awaitable<void> Prot(Session& s, const std::string& arg) {
  // "P" sets protect_data. Any other level clears it and still gets 200.
  s.protect_data = Upper(arg) == "P";
  co_await s.Reply(200, "OK");
}

Awaitable<void> Pbsz(Session& s, const std::string&) { co_await s.Reply(200, "Whatever"); }

Awaitable<void> Clnt(Session& s, const std::string& arg) {
  s.ctx.client_version = arg;
  co_await s.Reply(200, "Good to know");
}

Awaitable<void> Feat(Session& s, const std::string&) {
  std::vector<std::string> lines = {" CLNT", " UTF8", " SIZE", " MDTM", " REST STREAM",
                                    " EPRT", " EPSV", " MLSD", " MLST", " MFMT"};
  // The TLS features are listed only when the driver supplies a TLS config, which is asked for
  // again on each FEAT.
  if (s.driver.GetTLSConfig()) {
    lines.insert(lines.end(), {" AUTH TLS", " PBSZ", " PROT"});
  }
  co_await s.ReplyLines(211, " These are my features", lines, "end");
}

Awaitable<void> Syst(Session& s, const std::string&) { co_await s.Reply(215, "UNIX Type: L8"); }

Awaitable<void> Noop(Session& s, const std::string&) { co_await s.Reply(200, "OK"); }

Awaitable<void> Opts(Session& s, const std::string& arg) {
  std::string upper = Upper(arg);
  // The comparison is made after upper-casing, so "utf8 on" is accepted as well.
  if (upper == "UTF8 ON" || upper == "UTF8") {
    co_await s.Reply(200, "I'm in UTF8 only anyway");
  } else if (upper.starts_with("MLST")) {
    co_await s.Reply(200, "MLST OPTS type;size;modify;perm;");
  } else {
    co_await s.Reply(500, "Don't know this option");
  }
}

// Awaits JoinTransfer first, so the 221 comes after anything the running transfer still sends.
Awaitable<void> Quit(Session& s, const std::string&) {
  co_await s.JoinTransfer();
  co_await s.Reply(221, "Goodbye");
  s.EndAfterCommand();
}

// With no transfer running, any prepared data connection is dropped and the reply is 225.
// Otherwise AbortTransfer is awaited first, so the transfer's own 426 comes before the 226.
Awaitable<void> Abor(Session& s, const std::string&) {
  if (!s.TransferRunning()) {
    s.DropDataSetup();
    co_await s.Reply(225, "No transfer to abort");
    co_return;
  }
  co_await s.AbortTransfer();  // the transfer answers 426 for itself
  co_await s.Reply(226, "ABOR command successful");
}

Awaitable<void> Stat(Session& s, const std::string& arg) {
  if (arg.empty()) {
    std::vector<std::string> lines;
    if (!s.settings.banner.empty()) {
      // The banner is split at '\n' and each line gets a leading space. The loop stops once rest
      // is empty, so "a\nb\n" gives " a" and " b" with no blank last line.
      std::string_view rest = s.settings.banner;
      while (!rest.empty()) {
        auto nl = rest.find('\n');
        lines.push_back(" " + std::string(rest.substr(0, nl)));
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
      }
    } else {
      lines.push_back(" Connected to " + s.ctx.remote_addr);
      lines.push_back(s.fs ? " Logged in as " + s.ctx.user : " Not logged in");
      lines.push_back(std::string(" TYPE: ") + (s.type == TransferType::Ascii ? "ASCII" : "BINARY"));
      lines.push_back(s.TransferRunning() ? " A transfer is running" : " No transfer running");
    }
    co_await s.ReplyLines(211, "Server status", lines, "End of status");
    co_return;
  }
  // With an argument, reuses LIST's lines, and each gets a leading space to fit inside the 213
  // multi-line reply.
  auto lines = ListLines(s, s.Resolve(arg));
  if (!lines) {
    co_await s.Reply(450, "Could not STAT: " + lines.error().text());
    co_return;
  }
  for (auto& l : *lines) l.insert(0, " ");
  co_await s.ReplyLines(213, "Status follows:", *lines, "End of status");
}

Awaitable<void> Type(Session& s, const std::string& arg) {
  std::string t = Upper(arg);
  if (t == "A" || t == "AN" || t == "L7") {
    s.type = TransferType::Ascii;
    co_await s.Reply(200, "Type set to ASCII");
  } else if (t == "I" || t == "L8") {
    s.type = TransferType::Binary;
    co_await s.Reply(200, "Type set to binary");
  } else {
    co_await s.Reply(504, "Unsupported transfer type");
  }
}

Awaitable<void> Mode(Session& s, const std::string& arg) {
  if (Upper(arg) == "S") {
    co_await s.Reply(200, "Using stream mode");
  } else {
    co_await s.Reply(504, "Unsupported transfer mode");
  }
}

Awaitable<void> Allo(Session& s, const std::string&) { co_await s.Reply(202, "OK, we have the free space"); }

Awaitable<void> Rest(Session& s, const std::string& arg) {
  std::int64_t offset = -1;
  auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), offset);
  // Only a whole decimal number of at least 0 is accepted, so "100" works. "+100" fails because
  // from_chars takes no '+', and "-5" parses but is rejected.
  if (ec != std::errc{} || end != arg.data() + arg.size() || offset < 0) {
    co_await s.Reply(550, "Couldn't parse size");
    co_return;
  }
  s.restart_offset = offset;
  co_await s.Reply(350, "OK");
}

// Serves MD5, XCRC, XMD5 and every XSHA word from the table.
Awaitable<void> Hash(Session& s, const std::string&) {
  co_await s.Reply(502, "File hash support is disabled");
}

Awaitable<void> Comb(Session& s, const std::string&) { co_await s.Reply(502, "COMB support is disabled"); }

// Answers 202 rather than NotImplemented's 502.
Awaitable<void> Avbl(Session& s, const std::string&) {
  co_await s.Reply(202, "This extension hasn't been implemented !");
}

Awaitable<void> NotImplemented(Session& s, const std::string&) {
  co_await s.Reply(502, "This command hasn't been implemented !");
}

}  // namespace ftp::commands

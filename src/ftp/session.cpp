/*
 * Runs one FTP control connection. Run asks the driver for a greeting, starts the idle watchdog as
 * a child task, then reads lines and dispatches each through the command table until
 * EndAfterCommand, the end of the connection or Close. Replies from the command loop and from the
 * transfer task both go through WriteRaw, which lets one write through at a time using writing_
 * and write_done_. A transfer is a second child task: transfer_running_ and transfer_done_ let
 * commands wait for it, and cut_transfer interrupts it. Run's tail cuts and joins the transfer and
 * the watchdog before it drops the file system and calls ClientDisconnected.
 */
#include "ftp/session.hpp"

#include <exception>

#include "ftp/line_parser.hpp"
#include "ftp/path.hpp"

namespace ftp {
namespace {

std::string EndpointText(const tcp::endpoint& ep) {
  auto a = Unmapped(ep.address());
  return (a.is_v6() ? "[" + a.to_string() + "]" : a.to_string()) + ":" + std::to_string(ep.port());
}

// The word as it goes back in a 500 reply: control bytes would break the reply line.
std::string Printable(std::string_view word) {
  std::string out(word);
  for (char& c : out) {
    auto u = static_cast<unsigned char>(c);
    // For example "AB\tC" comes back as "AB?C".
    if (u < 0x20 || u == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

Awaitable<void> Signal::Wait() {
  ErrorCode ec;
  // The timer expires at time_point::max, so this only completes when Notify cancels it; the error
  // code absorbs the cancellation so the wait never throws.
  co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

Session::Session(tcp::socket socket, Driver& driver_ref, const Settings& settings_ref,
                 logging::FieldLogger logger, std::uint64_t id)
    : driver(driver_ref),
      settings(settings_ref),
      log(std::move(logger)),
      type(settings_ref.default_transfer_type),
      executor_(socket.get_executor()),
      control_(std::move(socket)),
      write_done_(executor_),
      transfer_done_(executor_),
      watchdog_timer_(executor_),
      watchdog_done_(executor_) {
  ctx.id = id;
  ErrorCode ec;
  // Clients send Telnet IP/DM, or the whole "ABOR\r\n", as urgent data; kept in line, the urgent byte
  // cannot swallow the line end (the Telnet bytes themselves are stripped from the line).
  control_.Socket().set_option(asio::socket_base::out_of_band_inline(true), ec);
  // When the peer is already gone the endpoint calls fail, and the addresses stay default and
  // empty.
  auto remote = control_.Socket().remote_endpoint(ec);
  if (!ec) {
    remote_ip_ = Unmapped(remote.address());
    ctx.remote_addr = EndpointText(remote);
  }
  auto local = control_.Socket().local_endpoint(ec);
  if (!ec) {
    local_ip_ = Unmapped(local.address());
    ctx.local_addr = EndpointText(local);
  }
}

std::string Session::Resolve(std::string_view arg) const { return ResolvePath(cwd, arg); }

Awaitable<void> Session::WriteRaw(std::string text) {
  while (writing_) co_await write_done_.Wait();
  // Re-checked after the wait: once the session is closed, queued replies are dropped rather than
  // written to a closed socket.
  if (closed_) co_return;
  writing_ = true;
  ErrorCode ec;
  co_await control_.Write(text, ec);
  // Cleared and signalled before the error is looked at, so a failed write never blocks the next
  // writer.
  writing_ = false;
  write_done_.Notify();
  if (ec) log.Debug("Could not send reply", {"err", ec.message()});
}

Awaitable<void> Session::Reply(int code, std::string_view text) {
  std::string line = std::to_string(code);
  line += ' ';
  line += text;
  line += "\r\n";
  co_await WriteRaw(std::move(line));
}

Awaitable<void> Session::ReplyLines(int code, std::string_view first, const std::vector<std::string>& middle,
                                    std::string_view last) {
  std::string code_text = std::to_string(code);
  std::string text = code_text + "-" + std::string(first) + "\r\n";
  for (const auto& m : middle) text += m + "\r\n";
  // One buffer and one WriteRaw, so a reply from the transfer cannot land between these lines;
  // ReplyLines(211, "Features:", {" MDTM"}, "End") sends "211-Features:\r\n MDTM\r\n211 End\r\n".
  text += code_text + " " + std::string(last) + "\r\n";
  co_await WriteRaw(std::move(text));
}

void Session::Close() {
  // Set first so writers waiting on write_done_ and the watchdog see the session as closed when
  // they wake.
  closed_ = true;
  control_.Close();
  if (cut_transfer) cut_transfer();
  if (data_.passive) {
    ErrorCode ignored;
    data_.passive->close(ignored);
  }
  // Wakes the watchdog, which then sees closed_ and returns.
  watchdog_timer_.cancel();
}

Awaitable<std::optional<std::string>> Session::ReadLine() {
  for (;;) {
    LineScan scan = ScanLine(inbuf_);
    if (scan.end) {
      std::string line = inbuf_.substr(0, *scan.end);
      // Bytes after the line stay buffered, so pipelined commands are served one per call without
      // another read.
      inbuf_.erase(0, *scan.end);
      co_return line;
    }
    if (scan.too_long) {
      log.Warn("Control line too long, closing the connection");
      co_return std::nullopt;
    }
    char buf[4096];
    ErrorCode ec;
    std::size_t n = co_await control_.ReadSome(std::span<char>(buf, sizeof buf), ec);
    if (ec || n == 0) {
      // A normal EOF, or an end that Close caused, is not logged.
      if (ec != asio::error::eof && !closed_) log.Debug("Control connection ended", {"err", ec.message()});
      co_return std::nullopt;
    }
    inbuf_.append(buf, n);
  }
}

Awaitable<bool> Session::StartTls(std::shared_ptr<TlsConfig> config) {
  inbuf_.clear();  // a client must wait for 234 before its handshake: anything buffered is not a command
  // Passing false keeps TLS session tickets enabled on the control connection; the handshake
  // closes the socket when it exceeds connection_timeout.
  auto status = co_await control_.Handshake(config, false, settings.connection_timeout);
  if (!status) {
    log.Warn("TLS handshake failed on the control connection", {"err", status.error().text()});
    co_return false;
  }
  control_tls = std::move(config);
  ctx.control_tls = true;
  co_return true;
}

Awaitable<void> Session::Dispatch(const std::string& line) {
  Command cmd = ParseCommand(StripTelnet(line));
  const CommandEntry* entry = FindCommand(cmd.word);
  if (!entry) {
    // Clients put Telnet IP/Synch bytes before ABOR, STAT or QUIT; what is left of them sticks to the word.
    for (std::string_view urgent : {"ABOR", "STAT", "QUIT"}) {
      // A leftover byte before the word, as in "xABOR", still maps to ABOR; none of the three
      // words ends with another, so at most one matches.
      if (cmd.word.ends_with(urgent)) entry = FindCommand(urgent);
    }
  }
  // The password never reaches the log.
  log.Debug("Received command", {"cmd", cmd.word, "arg", cmd.word == "PASS" ? std::string("****") : cmd.arg});
  if (!entry) {
    co_await Reply(500, "Unknown command \"" + Printable(cmd.word) + "\"");
    co_return;
  }
  if (!fs && !(entry->flags & kBeforeLogin)) {
    co_await Reply(530, "Please login with USER and PASS");
    co_return;
  }
  // "STAT" alone runs at once during a transfer, while "STAT /dir" waits for the transfer to end
  // first.
  bool at_once = (entry->flags & kDuringTransfer) && !(entry->word == "STAT" && !cmd.arg.empty());
  // Other commands also wait until the transfer ends before they run.
  if (transfer_running_ && !at_once) co_await JoinTransfer();
  co_await entry->handler(*this, cmd.arg);
}

Awaitable<void> Session::Watchdog() {
  while (!closed_) {
    auto deadline = last_command_ + settings.idle_timeout;
    watchdog_timer_.expires_at(deadline);
    ErrorCode ec;
    co_await watchdog_timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (closed_) break;
    // last_command_ may have moved during the wait, so the deadline is checked again. With a 900 s
    // timeout and commands at 0 s and 600 s, the wake at 900 s finds 900 < 1500 and sleeps until
    // 1500 s.
    if (std::chrono::steady_clock::now() >= last_command_ + settings.idle_timeout) {
      auto secs = std::to_string(settings.idle_timeout.count());
      log.Info("Client idle for too long, closing the connection", {"timeout", secs});
      // Replying before Close lets the client see the 421; Close then ends the pending ReadLine.
      co_await Reply(421, "command timeout (" + secs + " seconds): closing control connection");
      Close();
      break;
    }
  }
}

Awaitable<void> Session::JoinTransfer() {
  while (transfer_running_) co_await transfer_done_.Wait();
}

Awaitable<void> Session::AbortTransfer() {
  if (!transfer_running_) co_return;
  // Makes RunTransfer answer 426 instead of 226 or 550.
  transfer_aborted_ = true;
  if (cut_transfer) cut_transfer();
  co_await JoinTransfer();
}

void Session::StartTransfer(TransferKind kind, std::string path, std::string list_arg) {
  // Set before the spawn so the next Dispatch already sees a transfer running, even before the
  // task has started.
  transfer_running_ = true;
  transfer_aborted_ = false;
  asio::co_spawn(executor_, RunTransfer(kind, std::move(path), std::move(list_arg)),
                 [this](std::exception_ptr e) {
                   if (e) {
                     try {
                       std::rethrow_exception(e);
                     } catch (const std::exception& ex) {
                       log.Error("Transfer failed", {"err", ex.what()});
                     }
                   }
                   // The completion handler also runs when the task threw, so joiners are always
                   // released.
                   cut_transfer = nullptr;
                   transfer_running_ = false;
                   transfer_done_.Notify();
                 });
}

Awaitable<void> Session::Run() {
  log.Info("Client connected", {"clientIp", ctx.remote_addr});
  // The idle deadline counts from the moment of connection until the first command.
  last_command_ = std::chrono::steady_clock::now();
  try {
    auto greeting = driver.ClientConnected(ctx);
    if (!greeting) {
      // A refusal skips the loop but still goes through the cleanup below, including
      // ClientDisconnected.
      co_await Reply(421, greeting.error().text());
    } else {
      co_await Reply(220, *greeting);
      // Set before the spawn so the cleanup waits for the watchdog even if it has not started yet.
      watchdog_running_ = true;
      asio::co_spawn(executor_, Watchdog(), [this](std::exception_ptr) {
        watchdog_running_ = false;
        watchdog_done_.Notify();
      });
      while (!ending_ && !closed_) {
        auto line = co_await ReadLine();
        if (!line) break;
        last_command_ = std::chrono::steady_clock::now();
        co_await Dispatch(*line);
      }
    }
  } catch (const std::exception& e) {
    log.Error("Session failed", {"err", e.what()});
  }

  // Whatever ended the loop: cut the transfer, stop the watchdog, and say goodbye under TLS properly.
  if (transfer_running_) {
    transfer_aborted_ = true;
    if (cut_transfer) cut_transfer();
  }
  while (transfer_running_) co_await transfer_done_.Wait();
  watchdog_timer_.cancel();
  // An orderly TLS end happens only after QUIT or a failed login on a live connection. Pending
  // writes finish first so the last reply precedes close_notify.
  if (ending_ && !closed_ && control_.IsTls()) {
    while (writing_) co_await write_done_.Wait();
    co_await control_.Shutdown(std::chrono::seconds(2));
  }
  Close();
  // Cancelled on each turn because the watchdog may be suspended in its 421 reply when the first
  // cancel arrives.
  while (watchdog_running_) {
    watchdog_timer_.cancel();
    co_await watchdog_done_.Wait();
  }
  // Closes any passive listener left from PASV or EPSV before the driver is told the client has
  // gone.
  data_ = DataSetup{};
  fs.reset();
  driver.ClientDisconnected(ctx);
  log.Info("Client disconnected", {"clientIp", ctx.remote_addr});
}

}  // namespace ftp

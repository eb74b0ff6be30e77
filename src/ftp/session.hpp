#pragma once
// One control connection: its state, the command loop and the pieces command handlers share.
// Internal to the component.
//
// Everything of a session runs on the server's single event-loop thread, so its state needs no lock. The
// session's frame owns it; the transfer and the idle watchdog are child tasks that the session joins
// before it ends, so they may hold a reference to it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/driver.hpp"
#include "ftp/stream.hpp"
#include "logging/logging.hpp"

namespace ftp {

// Wakes every task waiting on it; waiters re-check their condition (single thread: no lost wake-ups).
class Signal {
 public:
  explicit Signal(const asio::any_io_executor& ex) : timer_(ex, asio::steady_timer::time_point::max()) {}
  [[nodiscard]] Awaitable<void> Wait();
  void Notify() { timer_.cancel(); }

 private:
  asio::steady_timer timer_;
};

// Where the next data connection comes from, set by PASV/EPSV/PORT/EPRT and used by one transfer.
struct DataSetup {
  std::unique_ptr<tcp::acceptor> passive;  // we listen, the client connects
  std::optional<tcp::endpoint> active;     // we connect to the client
  std::shared_ptr<TlsConfig> tls;          // set under PROT P
  [[nodiscard]] bool Ready() const { return passive || active; }
};

enum class TransferKind { Retr, Stor, Appe, List, Nlst, Mlsd };

class Session {
 public:
  Session(tcp::socket socket, Driver& driver, const Settings& settings, logging::FieldLogger log,
          std::uint64_t id);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Serves the connection until it ends; calls ClientDisconnected exactly once; closes everything.
  [[nodiscard]] Awaitable<void> Run();
  // Ends the session from outside (server stop): closes the control and data connections.
  void Close();

  // ---- for command handlers ----
  [[nodiscard]] Awaitable<void> Reply(int code, std::string_view text);
  // A multi-line reply: "code-first", the middle lines as given, "code last".
  [[nodiscard]] Awaitable<void> ReplyLines(int code, std::string_view first,
                                           const std::vector<std::string>& middle, std::string_view last);
  [[nodiscard]] std::string Resolve(std::string_view arg) const;
  // Starts a transfer beside the command loop (the 150/226 replies are the transfer's own).
  void StartTransfer(TransferKind kind, std::string path, std::string list_arg = {});
  [[nodiscard]] bool TransferRunning() const { return transfer_running_; }
  // Ends a running transfer as aborted and waits for it.
  [[nodiscard]] Awaitable<void> AbortTransfer();
  [[nodiscard]] Awaitable<void> JoinTransfer();
  // Switches the control connection to TLS after the 234 reply; false when the handshake failed.
  [[nodiscard]] Awaitable<bool> StartTls(std::shared_ptr<TlsConfig> config);
  // Ends the command loop after the current command (QUIT, failed login).
  void EndAfterCommand() { ending_ = true; }
  void DropDataSetup() { data_ = DataSetup{}; }

  Driver& driver;
  const Settings& settings;
  logging::FieldLogger log;
  ClientContext ctx;

  std::unique_ptr<FileSystem> fs;  // set once logged in
  std::string cwd = "/";
  TransferType type;
  std::int64_t restart_offset = 0;  // REST: used and reset by the next transfer
  std::optional<std::string> rename_from;
  bool protect_data = false;  // PROT P
  DataSetup data_;
  std::shared_ptr<TlsConfig> control_tls;  // the context of the control connection's TLS
  // Cuts what the running transfer waits on (listener, connect, data stream); set by the transfer for
  // the phase it is in through CutHook, called on ABOR and when the session ends.
  std::function<void()> cut_transfer;

  [[nodiscard]] Stream& Control() { return control_; }
  [[nodiscard]] const asio::any_io_executor& Executor() const { return executor_; }
  [[nodiscard]] asio::ip::address RemoteIp() const { return remote_ip_; }
  [[nodiscard]] asio::ip::address LocalIp() const { return local_ip_; }

 private:
  [[nodiscard]] Awaitable<std::optional<std::string>> ReadLine();
  [[nodiscard]] Awaitable<void> Dispatch(const std::string& line);
  [[nodiscard]] Awaitable<void> Watchdog();
  [[nodiscard]] Awaitable<void> RunTransfer(TransferKind kind, std::string path, std::string list_arg);
  [[nodiscard]] Awaitable<void> WriteRaw(std::string text);

  asio::any_io_executor executor_;
  Stream control_;
  asio::ip::address remote_ip_;
  asio::ip::address local_ip_;
  std::string inbuf_;
  bool ending_ = false;
  bool closed_ = false;

  // Replies come from the command loop and from the transfer: one write at a time, in order.
  bool writing_ = false;
  Signal write_done_;

  bool transfer_running_ = false;
  bool transfer_aborted_ = false;
  Signal transfer_done_;

  std::chrono::steady_clock::time_point last_command_;
  bool watchdog_running_ = false;
  asio::steady_timer watchdog_timer_;
  Signal watchdog_done_;

  friend class TransferRunner;
};

// Installs `cut` as the session's cut_transfer for the life of the guard.
class CutHook {
 public:
  CutHook(Session& s, std::function<void()> cut) : s_(s) { s_.cut_transfer = std::move(cut); }
  ~CutHook() { s_.cut_transfer = nullptr; }
  CutHook(const CutHook&) = delete;
  CutHook& operator=(const CutHook&) = delete;

 private:
  Session& s_;
};

// Handler of one command word; `arg` is the text after the word.
using Handler = Awaitable<void> (*)(Session& s, const std::string& arg);

// Flags of a command table entry.
enum CommandFlags : unsigned {
  kBeforeLogin = 1u << 0,     // accepted before a successful PASS
  kDuringTransfer = 1u << 1,  // handled at once while a transfer runs
};

struct CommandEntry {
  std::string_view word;
  unsigned flags;
  Handler handler;
};

// The one command table, sorted by word; nullptr when unknown.
[[nodiscard]] const CommandEntry* FindCommand(std::string_view word);
// The number of entries (81).
[[nodiscard]] std::size_t CommandCount();

}  // namespace ftp

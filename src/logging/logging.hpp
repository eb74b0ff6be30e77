#pragma once
// Process-wide logging: JSON lines in logs/zolt-driver.log, rotated by size.
//
// Line form: {"level":..., <context fields in order added>, <event fields>, "time":..., "message":...}\n
// "time" is local time to whole seconds (RFC 3339 with Z or offset), taken when the message is set;
// "message" is left out when empty. Every line is assembled in a buffer of its own and handed to the one
// writer whole; the writer serialises lines under one lock.
//
// Loggers are immutable values: a child copies its parent's context and adds to it. They are cheap to
// copy and safe to share between threads. Events below the global minimum level produce nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace logging {

enum class Level : int { Trace = 0, Debug, Info, Warn, Error, Fatal, Panic };

// The level word written in the log ("trace" ... "panic").
[[nodiscard]] std::string_view LevelName(Level level);

// Events below the global minimum are dropped. Set once by start-up before other threads run.
void SetGlobalLevel(Level level);
[[nodiscard]] Level GlobalLevel();

class Sink;  // where whole lines go: the rotating file writer in the service, a buffer in tests

// The time hook: the instant written as "time".
using TimeSource = std::function<std::chrono::system_clock::time_point()>;

// A component or per-file logger.
class Logger {
 public:
  // A root logger writing to `sink`, without context, with `now` as its time hook (tests pass a
  // buffer sink and a fixed clock).
  explicit Logger(std::shared_ptr<Sink> sink, TimeSource now = {});

  // A child that carries one more text context field after the existing ones.
  [[nodiscard]] Logger With(std::string_view key, std::string_view value) const;

  void Log(Level level, std::string_view message) const;
  void Debug(std::string_view message) const { Log(Level::Debug, message); }
  void Info(std::string_view message) const { Log(Level::Info, message); }
  void Warn(std::string_view message) const { Log(Level::Warn, message); }
  void Error(std::string_view message) const { Log(Level::Error, message); }
  void Fatal(std::string_view message) const { Log(Level::Fatal, message); }

 private:
  friend class FieldLogger;
  struct Output {
    std::shared_ptr<Sink> sink;
    TimeSource now;
  };

  // One line with `eventFields` (pre-rendered ,"key":value pairs) after the context.
  void emit(Level level, std::string_view eventFields, std::string_view message) const;

  std::shared_ptr<const Output> output_;
  std::string context_;  // pre-rendered context fields: ,"key":value,...
};

// The root logger, built on first use on the rotating writer of logs/zolt-driver.log (maximum size
// 104,857,600 bytes, 3 backups, 7 days). It is never destroyed, so threads may log until the process ends.
[[nodiscard]] const Logger& GetLogger();

// GetLogger().With("component", name).
[[nodiscard]] Logger ComponentLogger(std::string_view name);

// Closes the log file of the root logger's writer (before exit(1) at start-up); no-op when the root
// logger was never built.
void CloseLogWriter();

// ---- the key-value form the FTP server component logs through ----

// A structured value, written as-is as a JSON object.
struct JsonObject {
  std::string text;
};

// Keys are turned into their text; values are written by type: texts as JSON strings, integers as
// numbers, truth values as true or false, JsonObject verbatim.
using Value = std::variant<std::string_view, std::string, const char*, std::int64_t, std::uint64_t, int,
                           unsigned, bool, JsonObject>;

class FieldLogger {
 public:
  explicit FieldLogger(Logger base) : base_(std::move(base)) {}

  // One line at the level, `message` as "message" and the pairs as event fields in order;
  // a trailing key without a value is ignored.
  void Debug(std::string_view message, std::initializer_list<Value> keyvals = {}) const;
  void Info(std::string_view message, std::initializer_list<Value> keyvals = {}) const;
  void Warn(std::string_view message, std::initializer_list<Value> keyvals = {}) const;
  void Error(std::string_view message, std::initializer_list<Value> keyvals = {}) const;

  // A logger of the same form carrying the pairs as further context fields.
  [[nodiscard]] FieldLogger With(std::initializer_list<Value> keyvals) const;

 private:
  void emit(Level level, std::string_view message, std::initializer_list<Value> keyvals) const;
  Logger base_;
};

// The FTP server component's logger: the root logger with "component":"server".
[[nodiscard]] FieldLogger GetFtpserverLogger();

}  // namespace logging

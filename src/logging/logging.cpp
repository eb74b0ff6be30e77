/*
 * Holds the process-wide level and the lazily built root logger, and assembles each JSON line. A
 * Logger shares its Output, the sink and the time hook, with all its children through a shared
 * pointer, and carries its own rendered context. emit joins level, context, event fields, time and
 * message in a per-thread buffer and hands the result to the sink in one Write.
 */
#include "logging/logging.hpp"

#include <atomic>

#include "logging/line.hpp"
#include "logging/rotating_writer.hpp"
#include "logging/sink.hpp"

namespace logging {
namespace {

// Trace is the lowest level, so nothing is dropped until SetGlobalLevel runs.
std::atomic<Level> g_level{Level::Trace};

// The root logger and its writer. Built once and never destroyed: the FTP thread may still log while
// the process ends.
struct Root {
  RotatingWriter* writer;
  const Logger* logger;
};

Root initializeLogger() {
  auto writer = std::make_shared<RotatingWriter>();
  RotatingWriter* raw = writer.get();
  // The Logger keeps the writer alive through its Output; the raw pointer is kept only so
  // CloseLogWriter can reach the writer. The Logger is allocated with new and never deleted.
  return Root{raw, new Logger(std::move(writer))};
}

const Root& root() {
  static const Root instance = initializeLogger();
  return instance;
}

std::atomic<bool> g_initialized{false};

}  // namespace

std::string_view LevelName(Level level) {
  static constexpr std::string_view kNames[] = {"trace", "debug", "info", "warn", "error", "fatal", "panic"};
  // Indexes by the enum's value, Trace 0 through Panic 6, in the same order as the seven names.
  return kNames[static_cast<int>(level)];
}

void SetGlobalLevel(Level level) { g_level.store(level, std::memory_order_relaxed); }
Level GlobalLevel() { return g_level.load(std::memory_order_relaxed); }

Logger::Logger(std::shared_ptr<Sink> sink, TimeSource now)
    : output_(std::make_shared<const Output>(Output{std::move(sink), now ? std::move(now) : TimeSource([] {
                                                      return std::chrono::system_clock::now();
                                                    })})) {}

Logger Logger::With(std::string_view key, std::string_view value) const {
  Logger child = *this;
  child.context_ += ',';
  AppendJsonString(child.context_, key);
  child.context_ += ':';
  AppendJsonString(child.context_, value);
  return child;
}

void Logger::Log(Level level, std::string_view message) const { emit(level, {}, message); }

void Logger::emit(Level level, std::string_view eventFields, std::string_view message) const {
  if (level < GlobalLevel()) return;
  // One buffer per thread, reused: the line is complete before the writer sees it.
  thread_local std::string line;
  line.clear();
  line += "{\"level\":\"";
  line += LevelName(level);
  line += '"';
  line += context_;
  line += eventFields;
  line += ",\"time\":";
  AppendLocalTime(line, output_->now());
  if (!message.empty()) {
    line += ",\"message\":";
    AppendJsonString(line, message);
  }
  line += "}\n";
  output_->sink->Write(line);
}

const Logger& GetLogger() {
  const Root& r = root();
  // The flag is set only once the root exists, so CloseLogWriter never builds the logger just to
  // close it.
  g_initialized.store(true, std::memory_order_release);
  return *r.logger;
}

Logger ComponentLogger(std::string_view name) { return GetLogger().With("component", name); }

void CloseLogWriter() {
  if (g_initialized.load(std::memory_order_acquire)) root().writer->Close();
}

}  // namespace logging

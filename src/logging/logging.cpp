// TEMPORARY skeleton implementation: lines are formatted minimally and appended without rotation.
#include "logging/logging.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "logging/sink.hpp"

namespace logging {
namespace {
std::atomic<Level> g_level{Level::Trace};

class AppendSink final : public Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    FILE* f = std::fopen("logs/zolt-driver.log", "ab");
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }

 private:
  std::mutex mu_;
};

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
}
}  // namespace

std::string_view LevelName(Level level) {
  static constexpr std::string_view names[] = {"trace", "debug", "info", "warn", "error", "fatal", "panic"};
  return names[static_cast<int>(level)];
}
void SetGlobalLevel(Level level) { g_level = level; }
Level GlobalLevel() { return g_level; }

Logger::Logger(std::shared_ptr<Sink> sink) : sink_(std::move(sink)) {}

Logger Logger::With(std::string_view key, std::string_view value) const {
  Logger child = *this;
  child.context_ += ',';
  AppendQuoted(child.context_, key);
  child.context_ += ':';
  AppendQuoted(child.context_, value);
  return child;
}

void Logger::Log(Level level, std::string_view message) const {
  if (level < g_level.load()) return;
  std::string line = "{\"level\":\"" + std::string(LevelName(level)) + "\"" + context_ + ",\"message\":";
  AppendQuoted(line, message);
  line += "}\n";
  sink_->Write(line);
}

const Logger& GetLogger() {
  static const Logger root(std::make_shared<AppendSink>());
  return root;
}
Logger ComponentLogger(std::string_view name) { return GetLogger().With("component", name); }
void CloseLogWriter() {}

void FieldLogger::Emit(Level level, std::string_view message, std::initializer_list<Value>) const {
  base_.Log(level, message);
}
void FieldLogger::Debug(std::string_view m, std::initializer_list<Value> kv) const { Emit(Level::Debug, m, kv); }
void FieldLogger::Info(std::string_view m, std::initializer_list<Value> kv) const { Emit(Level::Info, m, kv); }
void FieldLogger::Warn(std::string_view m, std::initializer_list<Value> kv) const { Emit(Level::Warn, m, kv); }
void FieldLogger::Error(std::string_view m, std::initializer_list<Value> kv) const { Emit(Level::Error, m, kv); }
FieldLogger FieldLogger::With(std::initializer_list<Value>) const { return *this; }
FieldLogger GetFtpserverLogger() { return FieldLogger(ComponentLogger("server")); }

}  // namespace logging

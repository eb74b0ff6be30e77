/*
 * Renders key-value lists into the ,"key":value text that Logger takes, either as event fields of
 * one line or as context fields of a child logger. Keys always become JSON strings, and values are
 * written according to their variant type. FieldLogger reaches Logger's private emit and context
 * as a friend.
 */
#include <charconv>
#include <string>
#include <type_traits>

#include "logging/line.hpp"
#include "logging/logging.hpp"

namespace logging {
namespace {

template <class Int>
void appendInteger(std::string& out, Int value) {
  // 24 bytes hold any 64-bit integer in decimal, sign included.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

// A key is always a JSON string: texts as they are, other values in their text form.
void appendKey(std::string& out, const Value& key) {
  std::visit(
      [&out](const auto& k) {
        using T = std::decay_t<decltype(k)>;
        // bool comes before is_integral_v, which is also true for bool, so the key reads "true" or
        // "false" and not "1" or "0".
        if constexpr (std::is_same_v<T, bool>) {
          AppendJsonString(out, k ? "true" : "false");
        } else if constexpr (std::is_integral_v<T>) {
          std::string text;
          appendInteger(text, k);
          AppendJsonString(out, text);
        } else if constexpr (std::is_same_v<T, JsonObject>) {
          AppendJsonString(out, k.text);
        } else if constexpr (std::is_same_v<T, const char*>) {
          // A null C string key becomes "<nil>" because a key must be a string. A null value below
          // becomes a bare null.
          AppendJsonString(out, k ? std::string_view(k) : std::string_view("<nil>"));
        } else {
          AppendJsonString(out, k);
        }
      },
      key);
}

void appendValue(std::string& out, const Value& value) {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_integral_v<T>) {
          appendInteger(out, v);
        } else if constexpr (std::is_same_v<T, JsonObject>) {
          // An empty text would leave the line without a value and break its JSON.
          out += v.text.empty() ? std::string_view("null") : std::string_view(v.text);
        } else if constexpr (std::is_same_v<T, const char*>) {
          if (v == nullptr) {
            out += "null";
          } else {
            AppendJsonString(out, v);
          }
        } else {
          // string_view and std::string values both land here and are quoted with the log's
          // escaping.
          AppendJsonString(out, v);
        }
      },
      value);
}

// ,"key":value for each whole pair; a trailing key without a value is dropped.
std::string renderPairs(std::initializer_list<Value> keyvals) {
  std::string out;
  const Value* it = keyvals.begin();
  // Counting down by two stops when fewer than two items are left, so {"a",1,"b"} renders only
  // ,"a":1.
  for (std::size_t left = keyvals.size(); left >= 2; left -= 2, it += 2) {
    out += ',';
    appendKey(out, it[0]);
    out += ':';
    appendValue(out, it[1]);
  }
  return out;
}

}  // namespace

void FieldLogger::emit(Level level, std::string_view message, std::initializer_list<Value> keyvals) const {
  // Checking here means pairs are never rendered for a dropped event; the base checks the level
  // again.
  if (level < GlobalLevel()) return;
  base_.emit(level, renderPairs(keyvals), message);
}

void FieldLogger::Debug(std::string_view m, std::initializer_list<Value> kv) const {
  emit(Level::Debug, m, kv);
}
void FieldLogger::Info(std::string_view m, std::initializer_list<Value> kv) const {
  emit(Level::Info, m, kv);
}
void FieldLogger::Warn(std::string_view m, std::initializer_list<Value> kv) const {
  emit(Level::Warn, m, kv);
}
void FieldLogger::Error(std::string_view m, std::initializer_list<Value> kv) const {
  emit(Level::Error, m, kv);
}

FieldLogger FieldLogger::With(std::initializer_list<Value> keyvals) const {
  FieldLogger child = *this;
  // The rendered pairs go onto the copy's context, and the parent keeps its own.
  child.base_.context_ += renderPairs(keyvals);
  return child;
}

FieldLogger GetFtpserverLogger() { return FieldLogger(ComponentLogger("server")); }

}  // namespace logging

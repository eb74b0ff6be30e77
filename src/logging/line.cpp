/*
 * Writes quoted, escaped JSON strings and the local "time" value into a line buffer.
 * AppendJsonString copies each run of bytes that needs no escaping in one append and escapes the
 * other bytes one at a time. AppendLocalTime writes broken-down local time as fixed-width digits.
 */
#include "logging/line.hpp"

#include <ctime>

#include "common/utf8.hpp"

namespace logging {
namespace {

void appendDigits(std::string& out, int value, int width) {
  char buf[8];
  // Fills from the right, so 7 at width 2 gives "07". Higher digits beyond the width are dropped,
  // and the width must fit the 8-byte buffer.
  for (int k = width - 1; k >= 0; --k) {
    buf[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(buf, static_cast<std::size_t>(width));
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t start = 0;  // first byte not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // A nonzero length is kept whole in the pending run. Otherwise this single byte falls
      // through and is replaced.
      if (const std::size_t len = common::Utf8SequenceLength(text, i); len != 0) {
        i += len;
        continue;
      }
    }
    // Flushes the run before this byte, then writes the byte's escape.
    out.append(text, start, i - start);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c >= 0x80) {
          out += "\\ufffd";
        } else {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        }
    }
    start = ++i;
  }
  out.append(text, start, text.size() - start);
  out.push_back('"');
}

void AppendLocalTime(std::string& out, std::chrono::system_clock::time_point t) {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  localtime_r(&seconds, &tm);
  out.push_back('"');
  appendDigits(out, tm.tm_year + 1900, 4);
  out.push_back('-');
  appendDigits(out, tm.tm_mon + 1, 2);
  out.push_back('-');
  appendDigits(out, tm.tm_mday, 2);
  out.push_back('T');
  appendDigits(out, tm.tm_hour, 2);
  out.push_back(':');
  appendDigits(out, tm.tm_min, 2);
  out.push_back(':');
  appendDigits(out, tm.tm_sec, 2);
  // tm_gmtoff is in seconds east of UTC: 19800 gives 330 minutes, written "+05:30", and -18000
  // gives "-05:00".
  long offsetMinutes = tm.tm_gmtoff / 60;
  if (offsetMinutes == 0) {
    out.push_back('Z');
  } else {
    out.push_back(offsetMinutes < 0 ? '-' : '+');
    if (offsetMinutes < 0) offsetMinutes = -offsetMinutes;
    appendDigits(out, static_cast<int>(offsetMinutes / 60), 2);
    out.push_back(':');
    appendDigits(out, static_cast<int>(offsetMinutes % 60), 2);
  }
  out.push_back('"');
}

}  // namespace logging

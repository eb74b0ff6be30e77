/*
 * Pure helpers for control lines. ScanLine finds where the first buffered line ends or reports it
 * too long. TrimLineEnd and ParseCommand split a line into an upper-cased word and the argument
 * left unchanged. StripTelnet drops Telnet escapes.
 */
#include "ftp/line_parser.hpp"

namespace ftp {
namespace {
constexpr unsigned char kIac = 255;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDont = 254;
}  // namespace

std::string StripTelnet(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c != kIac) {
      out += line[i];
      continue;
    }
    // A lone IAC at the very end is dropped.
    if (i + 1 >= line.size()) break;
    auto cmd = static_cast<unsigned char>(line[i + 1]);
    if (cmd == kIac) {
      out += line[i];
      ++i;
    } else if (cmd >= kWill && cmd <= kDont) {
      // With the loop's ++i this skips three bytes in all, so IAC DO <option> followed by "x"
      // gives "x". A missing option byte just ends the loop.
      i += 2;  // option negotiation carries one more byte
    } else {
      ++i;
    }
  }
  return out;
}

std::string_view TrimLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

Command ParseCommand(std::string_view line) {
  line = TrimLineEnd(line);
  Command c;
  auto space = line.find(' ');
  std::string_view word = line.substr(0, space);
  if (space != std::string_view::npos) c.arg = std::string(line.substr(space + 1));
  c.word.reserve(word.size());
  // Only a-z change: "retr a" gives word "RETR", and the argument keeps every byte after the first
  // space, so "RETR  a" gives " a".
  for (char ch : word) c.word += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
  return c;
}

LineScan ScanLine(std::string_view buffered) {
  LineScan s;
  // The LF is searched only within kMaxLineBytes. With fewer bytes buffered and no LF, neither
  // field is set and more input is needed.
  auto lf = buffered.substr(0, kMaxLineBytes).find('\n');
  if (lf != std::string_view::npos) {
    s.end = lf + 1;
  } else if (buffered.size() >= kMaxLineBytes) {
    s.too_long = true;
  }
  return s;
}

}  // namespace ftp

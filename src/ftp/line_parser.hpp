#pragma once
// Control-line parsing: pure functions, no I/O.
//
// A control line arrives as bytes up to LF; Telnet sequences (IAC ...) may be mixed in, e.g. the IAC IP /
// IAC DM that some clients send before ABOR.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ftp {

// A control line, with its line end, must fit into this many bytes; a longer one ends the connection.
inline constexpr std::size_t kMaxLineBytes = 4096;

// Removes Telnet commands: IAC IAC stays as one 0xFF byte, IAC WILL/WONT/DO/DONT <option> and IAC <cmd>
// are dropped. An IAC at the very end is dropped.
[[nodiscard]] std::string StripTelnet(std::string_view line);

struct Command {
  std::string word;  // upper-cased (ASCII letters only)
  std::string arg;   // the rest after the first space, unchanged (may be empty)
};

// Splits a line (without its line end) into word and argument. The line end is CR LF or a lone LF.
[[nodiscard]] Command ParseCommand(std::string_view line);

// Removes a trailing CR LF or LF.
[[nodiscard]] std::string_view TrimLineEnd(std::string_view line);

// The line scanner's step: where the first complete line in `buffered` ends (one past its LF), or
// nullopt. `too_long` is set when no LF is found within kMaxLineBytes.
struct LineScan {
  std::optional<std::size_t> end;
  bool too_long = false;
};
[[nodiscard]] LineScan ScanLine(std::string_view buffered);

}  // namespace ftp

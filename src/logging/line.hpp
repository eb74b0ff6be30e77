#pragma once
// Pieces of one log line: JSON strings in the log's own escaping and the "time" value.
//
// The log escapes less than the HTTP API does: quotation mark and backslash get a backslash, \b \t \n
// \f \r their short forms, every other byte below 0x20 and 0x7F become \u00xx (lower-case hex), each
// byte that is not part of valid UTF-8 becomes \ufffd, and everything else (<, >, &, non-ASCII text)
// is copied unchanged. A value can therefore never break its line.

#include <chrono>
#include <string>
#include <string_view>

namespace logging {

// Appends `text` as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view text);

// Appends `t` in the local time zone as RFC 3339 to whole seconds, quoted:
// "2026-12-17T01:02:03Z" when the local offset is zero, else "2026-12-17T01:02:03+05:30".
void AppendLocalTime(std::string& out, std::chrono::system_clock::time_point t);

}  // namespace logging

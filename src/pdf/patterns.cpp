// The two text patterns of the drawing (patient line and time line) and the time reading.
#include <re2/re2.h>

#include <chrono>
#include <cstring>

#include "pdf/pdf_internal.hpp"

namespace pdf::detail {
namespace {

struct Patterns {
  // Latin-1: one byte is one character, so names in any byte encoding match as written.
  static RE2::Options options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return o;
  }
  // The patient name is the run of non-space bytes after "(ID", a colon and a number, and at least
  // one blank must follow it: "(ID : 42 Doe x" gives "Doe".
  RE2 patientData{R"re(\(ID\s+:\s+\d+\s+(\S+)\s+.*)re", options()};
  // Captures the date, the clock and AM/PM (after exactly one blank); a closing parenthesis must
  // come later on the line.
  RE2 time{R"re(\((\d{2}-\d{2}-\d{4})\s+(\d{2}:\d{2}:\d{2})\s(AM|PM).*\).*)re", options()};
};

// Function-local static: compiled once on first use, with thread-safe initialisation, then shared
// by every call.
const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// Both patterns begin with an opening parenthesis; the waveform lines that make up nearly all of a
// drawing hold none, so they never reach the matcher.
bool mayMatch(std::string_view text) { return std::memchr(text.data(), '(', text.size()) != nullptr; }

// REQUIRES: both bytes are digits and inside `t`; neither is checked here.
int twoDigits(std::string_view t, std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); }

bool digitsAt(std::string_view t, std::size_t at, std::size_t count) {
  for (std::size_t i = at; i < at + count; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

}  // namespace

bool matchPatient(std::string_view text, std::string_view& name) {
  if (text.empty() || !mayMatch(text)) return false;
  re2::StringPiece group;
  // PartialMatch lets the pattern start anywhere in the line, not only at its first byte.
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), patterns().patientData, &group)) {
    return false;
  }
  // The name points into the caller's text and lives only as long as that text.
  name = std::string_view(group.data(), group.size());
  return true;
}

bool matchTime(std::string_view text, std::string& dateTime) {
  if (text.empty() || !mayMatch(text)) return false;
  re2::StringPiece date, clock, marker;
  if (!RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), patterns().time, &date, &clock,
                         &marker)) {
    return false;
  }
  // The marker is appended without a blank, giving the 21-byte "dd-mm-yyyy hh:mm:ssPM" that
  // parseRecordTime checks for.
  dateTime.assign(date.data(), date.size());
  dateTime += ' ';
  dateTime.append(clock.data(), clock.size());
  dateTime.append(marker.data(), marker.size());
  return true;
}

common::Result<dto::Instant> parseRecordTime(std::string_view t) {
  // dd-mm-yyyy hh:mm:ssAM
  if (t.size() != 21 || !digitsAt(t, 0, 2) || t[2] != '-' || !digitsAt(t, 3, 2) || t[5] != '-' ||
      !digitsAt(t, 6, 4) || t[10] != ' ' || !digitsAt(t, 11, 2) || t[13] != ':' || !digitsAt(t, 14, 2) ||
      t[16] != ':' || !digitsAt(t, 17, 2)) {
    return common::Fail("invalid date and time");
  }
  const std::string_view marker = t.substr(19);
  if (marker != "AM" && marker != "PM") return common::Fail("invalid date and time");

  const int day = twoDigits(t, 0);
  const int month = twoDigits(t, 3);
  // Four digits become the year, e.g. "2024" gives 20 * 100 + 24.
  const int year = twoDigits(t, 6) * 100 + twoDigits(t, 8);
  int hour = twoDigits(t, 11);
  const int minute = twoDigits(t, 14);
  const int second = twoDigits(t, 17);
  if (hour > 12) return common::Fail("hour out of range");
  if (minute > 59) return common::Fail("minute out of range");
  if (second > 59) return common::Fail("second out of range");
  if (month < 1 || month > 12) return common::Fail("month out of range");
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // Rejects day 0 and days past the month's end, such as 30-02.
  if (!date.ok()) return common::Fail("day out of range");
  // 12-hour to 24-hour: 12:05 AM becomes 0:05, 01:00 PM becomes 13:00, and 12:30 PM stays 12:30.
  if (marker == "AM" && hour == 12) hour = 0;
  if (marker == "PM" && hour < 12) hour += 12;

  dto::Instant instant;
  instant.utc = std::chrono::sys_days{date} + std::chrono::hours{hour} + std::chrono::minutes{minute} +
                std::chrono::seconds{second};
  // The time carries no zone, so it is stored as UTC with no offset.
  instant.offsetSeconds = 0;
  return instant;
}

}  // namespace pdf::detail

// The JSON writer for the API's answers.
//
// Everything is appended to one caller-owned string. Numbers are written straight into reserved space
// with std::to_chars, so a Signal of many thousand samples costs one allocation.
#include "dto/json.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

#include "common/utf8.hpp"

namespace dto {
namespace {

// Room for any number this writer produces: shortest fixed text below 1e21 has at most 17 significant
// digits plus "-0.00000" in front; exponent text is at most 24 characters.
constexpr std::size_t kMaxNumberChars = 32;

// Writes `value` (finite) at `out`, returns the end.
char* WriteNumber(char* out, double value) {
  // Every bound passed to to_chars is out plus kMaxNumberChars, so the caller must provide at
  // least that many bytes at out.
  char* const end = out + kMaxNumberChars;
  const double magnitude = std::fabs(value);
  // Zero and magnitudes in [1e-6, 1e21) use plain notation, so 0.5 becomes "0.5" and 1e-6 becomes
  // "0.000001". A value such as 1e-7 falls through to scientific notation.
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    // Shortest round-trip digits in plain notation; -0.0 comes out as "-0".
    return std::to_chars(out, end, value, std::chars_format::fixed).ptr;
  }
  // Scientific notation with the shortest digits: 1e-7 becomes "1e-07" and 1.5e21 becomes
  // "1.5e+21".
  char* p = std::to_chars(out, end, value, std::chars_format::scientific).ptr;
  // to_chars writes at least two exponent digits (1e-07); clients expect none leading (1e-7).
  if (p - out >= 4 && p[-4] == 'e' && p[-2] == '0') {
    // The 'e' at p[-4] means the exponent is a sign and exactly two digits, and the '0' at p[-2]
    // is its leading zero. For "1e-07", the 7 moves left and the end shrinks by one, giving
    // "1e-7". A three-digit exponent such as "1e-300" has '-' at p[-4] and is left alone.
    p[-2] = p[-1];
    --p;
  }
  return p;
}

// Only reached with a non-finite sample. NaN is tested first because value > 0 is false for NaN,
// which would otherwise report it as "-Inf".
const char* UnsupportedValueText(double value) {
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "+Inf" : "-Inf";
}

// Requires value below 100, so each of the two characters is a digit.
void AppendTwoDigits(std::string& out, unsigned value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// Writes the key, then either null or a bracketed list straight into out's buffer. At the first
// non-finite sample it stores the value in badValue and returns false, leaving out with an
// unfinished tail; EncodeSignal then discards the whole string.
bool AppendLead(std::string& out, const char* key, const Lead& lead, double& badValue) {
  out += key;
  if (!lead) {
    out += "null";
    return true;
  }
  const std::size_t start = out.size();
  // One number plus its comma per sample, plus the brackets; trimmed to the written length below.
  out.resize(start + lead->size() * (kMaxNumberChars + 1) + 2);
  // The pointer is taken after the resize because growing can move the buffer. Nothing resizes out
  // again until the loop ends, so p stays valid.
  char* p = out.data() + start;
  *p++ = '[';
  bool first = true;
  for (const double value : *lead) {
    if (!std::isfinite(value)) {
      badValue = value;
      return false;
    }
    // A comma goes before every sample except the first, so an empty lead comes out as "[]".
    if (!first) *p++ = ',';
    first = false;
    p = WriteNumber(p, value);
  }
  *p++ = ']';
  // Shrinks out to the bytes actually written. EncodeSignal reserves the same upper bound up
  // front, so neither resize reallocates there.
  out.resize(static_cast<std::size_t>(p - out.data()));
  return true;
}

}  // namespace

// The buffer matches WriteNumber's bound. The value must be finite, because nothing here checks
// it.
void AppendNumber(std::string& out, double value) {
  char buffer[kMaxNumberChars];
  out.append(buffer, WriteNumber(buffer, value));
}

void AppendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Only a lower bound: escapes make the text longer, and later appends grow the string as needed.
  out.reserve(out.size() + n + 2);
  out += '"';
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    if (c < 0x80) {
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
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    const std::size_t length = common::Utf8SequenceLength(text, i);
    // A zero length is treated as an invalid sequence. One replacement escape is written and only
    // that one byte is skipped, so the next byte is examined afresh.
    if (length == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript source, so they are escaped as well.
    if (length == 3 && c == 0xE2 && s[i + 1] == 0x80 && (s[i + 2] == 0xA8 || s[i + 2] == 0xA9)) {
      // In UTF-8, U+2028 is E2 80 A8 and U+2029 is E2 80 A9.
      out += s[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      out.append(text.data() + i, length);
    }
    i += length;
  }
  out += '"';
}

// Adds the offset to the UTC instant to get local wall time, then splits that into a date and a
// time of day. The offset is written as a suffix, so the text names the same instant as utc.
void AppendTime(std::string& out, const Instant& instant) {
  using namespace std::chrono;
  const auto local = instant.utc + seconds{instant.offsetSeconds};
  // floor rounds down, not toward zero, so sinceMidnight stays within [0, 24h) even for instants
  // before 1970, such as the default year-1 Instant.
  const auto day = floor<days>(local);
  const year_month_day date{day};
  const auto sinceMidnight = local - day;  // in 100 ns ticks
  const hh_mm_ss<Ticks> clock{sinceMidnight};

  char buffer[64];
  char* p = buffer;
  *p++ = '"';
  // The year gets at least four digits, with a '-' in front for negative years; the default
  // Instant prints "0001".
  int yearValue = static_cast<int>(date.year());
  if (yearValue < 0) {
    *p++ = '-';
    yearValue = -yearValue;
  }
  char digits[16];
  char* digitsEnd = std::to_chars(digits, digits + sizeof digits, yearValue).ptr;
  for (auto width = digitsEnd - digits; width < 4; ++width) *p++ = '0';
  p = std::copy(digits, digitsEnd, p);
  out.append(buffer, p);

  out += '-';
  AppendTwoDigits(out, static_cast<unsigned>(date.month()));
  out += '-';
  AppendTwoDigits(out, static_cast<unsigned>(date.day()));
  out += 'T';
  AppendTwoDigits(out, static_cast<unsigned>(clock.hours().count()));
  out += ':';
  AppendTwoDigits(out, static_cast<unsigned>(clock.minutes().count()));
  out += ':';
  AppendTwoDigits(out, static_cast<unsigned>(clock.seconds().count()));

  // Ticks are 100 ns, so the fraction has seven digits. 5'000'000 ticks give "5000000", which is
  // trimmed to ".5"; 1 tick gives ".0000001". A zero fraction is left out entirely.
  auto fraction = static_cast<unsigned long>(clock.subseconds().count());  // 0 .. 9'999'999
  if (fraction != 0) {
    char text[7];
    for (int i = 6; i >= 0; --i) {
      text[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    // Cannot drop below 1, because a nonzero fraction has at least one nonzero digit.
    int length = 7;
    while (text[length - 1] == '0') --length;
    out += '.';
    out.append(text, static_cast<std::size_t>(length));
  }

  if (instant.offsetSeconds == 0) {
    out += 'Z';
  } else {
    // Whole minutes only, because any leftover seconds are dropped by the division; for example
    // -5400 gives "-01:30".
    const int offsetMinutes = std::abs(instant.offsetSeconds) / 60;
    out += instant.offsetSeconds < 0 ? '-' : '+';
    AppendTwoDigits(out, static_cast<unsigned>(offsetMinutes / 60));
    out += ':';
    AppendTwoDigits(out, static_cast<unsigned>(offsetMinutes % 60));
  }
  out += '"';
}

common::Result<std::string> EncodeSignal(const Signal& signal) {
  // Each key carries the separator before it, and the first carries the opening brace, so the
  // object is built by plain concatenation. The JSON names use "aVR", "aVL" and "aVF", although
  // the fields are called AVR, AVL and AVF.
  const std::array<std::pair<const char*, const Lead*>, 12> leads{{
      {"{\"I\":", &signal.I},
      {",\"II\":", &signal.II},
      {",\"III\":", &signal.III},
      {",\"aVR\":", &signal.AVR},
      {",\"aVL\":", &signal.AVL},
      {",\"aVF\":", &signal.AVF},
      {",\"V1\":", &signal.V1},
      {",\"V2\":", &signal.V2},
      {",\"V3\":", &signal.V3},
      {",\"V4\":", &signal.V4},
      {",\"V5\":", &signal.V5},
      {",\"V6\":", &signal.V6},
  }};
  std::size_t capacity = 2;
  for (const auto& [key, lead] : leads) {
    // Per lead: the key, 4 bytes for "null", and for a present lead 33 bytes per sample plus the
    // brackets. This matches AppendLead's resize, so out is allocated once; 1000 samples add
    // 33'002 bytes.
    capacity += std::strlen(key) + 4 + (*lead ? (*lead)->size() * (kMaxNumberChars + 1) + 2 : 0);
  }
  std::string out;
  out.reserve(capacity);
  for (const auto& [key, lead] : leads) {
    // Filled in only when AppendLead fails.
    double badValue = 0;
    if (!AppendLead(out, key, *lead, badValue)) {
      return common::Fail(std::string("json: unsupported value: ") + UnsupportedValueText(badValue));
    }
  }
  out += '}';
  return out;
}

// An absent list gives "null" and an empty list gives "[]". The 200 bytes per entry only sizes the
// reservation; longer entries simply grow the string.
std::string EncodeMetadataList(const std::optional<std::vector<Metadata>>& list) {
  if (!list) return "null";
  std::string out;
  out.reserve(2 + list->size() * 200);
  out += '[';
  bool first = true;
  for (const Metadata& m : *list) {
    if (!first) out += ',';
    first = false;
    out += "{\"fileName\":";
    AppendString(out, m.FileName);
    out += ",\"patientName\":";
    AppendString(out, m.PatientName);
    out += ",\"recordTime\":";
    AppendTime(out, m.RecordTime);
    out += ",\"modificationTime\":";
    AppendTime(out, m.ModificationTime);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace dto

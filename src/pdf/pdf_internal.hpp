#pragma once
// The PDF reader's stages, exposed to its own sources and to tests; nothing else includes this.
//
// File scan (pdf_parser.cpp): the file's last cross-reference table gives the objects, the longest
// object stream is the page drawing, and it is inflated (decompress.cpp). Drawing walk (drawing.cpp):
// the drawing's text lines give the patient name, the recording time, the straight segments and the
// twelve waveform paths. Lead reconstruction (reconstruct.cpp): calibration pulses give zero levels
// and the scale, and the waveforms become leads in millivolts.
//
// Views returned by readStrings point into the caller's buffer and live as long as it does. Every
// function is pure apart from Parse's logging; calls on different inputs may run concurrently.

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "dto/dto.hpp"
#include "logging/logging.hpp"

namespace pdf {

// A point exactly as written in the drawing (page user space, no transformation applied).
struct dot {
  double x = 0;
  double y = 0;
  friend bool operator==(const dot&, const dot&) = default;
};

// A straight segment: `start` is the move-to point, `end` the line-to point, never swapped here.
struct line {
  dot start;
  dot end;
  friend bool operator==(const line&, const line&) = default;
};

namespace detail {

// The reader's component logger ("component":"pdf_parser"), made once and shared by all calls.
[[nodiscard]] const logging::Logger& logger();

// ---- file scan ----

// The longest line the splitter keeps: its buffer holds 65,536 bytes including the line feed.
inline constexpr std::size_t kMaxLineBytes = 65535;

// The splitter's rule, one line at a time: lines end at each LF, less one CR that ends them; bytes
// after the last LF form one more line. The first line longer than kMaxLineBytes ends the lines.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view data) : data_(data) {}
  // The next line, or false when there is none. Inline: the drawing walk calls it once a line.
  [[nodiscard]] bool next(std::string_view& text) {
    const std::size_t size = data_.size();
    if (pos_ >= size) return false;
    const char* const begin = data_.data();
    const void* found = std::memchr(begin + pos_, '\n', size - pos_);
    const std::size_t stop = found ? static_cast<std::size_t>(static_cast<const char*>(found) - begin) : size;
    std::size_t length = stop - pos_;
    if (length > kMaxLineBytes) {
      pos_ = size;  // nothing after an overlong line counts
      return false;
    }
    if (length > 0 && begin[pos_ + length - 1] == '\r') --length;
    text = std::string_view(begin + pos_, length);
    pos_ = stop + 1;
    return true;
  }
  // The bytes not yet split, for a caller that reads a line itself and then skips it.
  [[nodiscard]] std::string_view rest() const {
    return pos_ < data_.size() ? data_.substr(pos_) : std::string_view{};
  }
  // REQUIRES: `count` bytes of rest() that end with a line's end.
  void skip(std::size_t count) { pos_ += count; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// All lines of `data` by the LineSplitter rule.
[[nodiscard]] std::vector<std::string_view> readStrings(std::string_view data);

// The error text decompress gives when its input ends before the final block.
inline constexpr std::string_view kInflateInputEnded = "unexpected end of deflate data";

// Inflates raw DEFLATE (no zlib header, checksum never read) up to the end of its final block into
// `data`. On error `data` holds all output produced so far; an input that ends early fails with
// kInflateInputEnded, corrupt data with the inflater's message.
[[nodiscard]] common::Status decompress(std::string_view compressedData, std::string& data);

// Parse's work after the file has been read: the scan of `fileContent`, the inflation of the chosen
// stream and the drawing walk.
[[nodiscard]] common::Result<dto::Record> parseFileContent(std::string_view fileContent);

// A whole-text decimal integer: optional sign, digits (leading zeros allowed), nothing else.
[[nodiscard]] common::Result<long long> parseInteger(std::string_view text);

// ---- drawing walk ----

// A whole-text decimal floating-point number (sign, digits with an optional point that may begin or
// end the number, optional exponent) rounded to the nearest double; empty text, any other text and
// values beyond the double range fail.
[[nodiscard]] common::Result<double> parseNumber(std::string_view text);

// parseNumber's fast path, for what the drawings hold: plain decimals such as -123.45, with no
// exponent and at most 15 digits. With the digits' integer below 2^53 and at most 22 fraction digits
// both operands of the one division are exact, so the quotient is the correctly rounded value.
struct PlainDecimal {
  unsigned long long mantissa = 0;
  int fractionDigits = 0;
  bool negative = false;

  [[nodiscard]] double value() const {
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double magnitude = static_cast<double>(mantissa) / kPowersOfTen[fractionDigits];
    return negative ? -magnitude : magnitude;
  }
};

// Reads a plain decimal from `p` up to the byte `stop` or the end; false when the text there is
// anything else (parseNumber then decides). On success `p` points at the stop byte or the end.
[[nodiscard]] inline bool scanPlainDecimal(const char*& p, const char* end, char stop, PlainDecimal& number) {
  const char* q = p;
  number.negative = q < end && *q == '-';
  if (q < end && (*q == '-' || *q == '+')) ++q;
  // Two tight loops, integer part and fraction: this runs twice for every waveform point. The
  // mantissa may wrap on long inputs; those are refused by the digit count below.
  unsigned long long mantissa = 0;
  const char* const digitsStart = q;
  while (q < end && static_cast<unsigned char>(*q - '0') <= 9)
    mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
  int digits = static_cast<int>(q - digitsStart);
  int fractionDigits = 0;
  if (q < end && *q == '.') {
    const char* const fractionStart = ++q;
    while (q < end && static_cast<unsigned char>(*q - '0') <= 9)
      mantissa = mantissa * 10 + static_cast<unsigned>(*q++ - '0');
    fractionDigits = static_cast<int>(q - fractionStart);
    digits += fractionDigits;
  }
  if (digits == 0 || digits > 15 || (q < end && *q != stop)) return false;
  number.mantissa = mantissa;
  number.fractionDigits = fractionDigits;
  p = q;
  return true;
}

// The whole of `text` as a plain decimal.
[[nodiscard]] inline bool parsePlainDecimal(std::string_view text, double& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  PlainDecimal number;
  // A stop byte of NUL never ends the scan early: NUL is no number byte, so the scan fails on it.
  if (!scanPlainDecimal(p, end, '\0', number) || p != end) return false;
  value = number.value();
  return true;
}

[[nodiscard]] common::Result<dot> parseDot(std::string_view xStr, std::string_view yStr);

struct Block {
  line segment;
  bool isLine = false;
  bool isSignalStart = false;
};

// Classifies the four lines of a path that begins with "n": a segment (n / x y m / x y l / S), a
// waveform start, or neither. Never both flags.
[[nodiscard]] Block parseBlock(std::string_view str1, std::string_view str2, std::string_view str3,
                               std::string_view str4);

// Splits at every single space into at most fields.size() views; returns the total number of fields.
std::size_t splitFields(std::string_view text, std::array<std::string_view, 5>& fields);

// The patient name when `text` holds the patient pattern, as its bytes stand.
[[nodiscard]] bool matchPatient(std::string_view text, std::string_view& name);

// When `text` holds the time pattern: its date, time and AM/PM marker joined as "dd-mm-yyyy hh:mm:ssPM".
[[nodiscard]] bool matchTime(std::string_view text, std::string& dateTime);

// Reads "dd-mm-yyyy hh:mm:ssAM" (12-hour clock) as a UTC instant; fails on any out-of-range field.
[[nodiscard]] common::Result<dto::Instant> parseRecordTime(std::string_view text);

// The whole drawing walk: the record with PatientName, RecordTime and Signal set.
[[nodiscard]] common::Result<dto::Record> parseStream(std::string_view stream);

// ---- lead reconstruction ----

[[nodiscard]] bool isHorizontal(const line& l);
[[nodiscard]] bool isVertical(const line& l);
// Whether some horizontal segment starts exactly at the height of `verticalLine`'s end; x is ignored.
[[nodiscard]] bool hasPerpendicularOnTop(const line& verticalLine, const std::vector<line>& horizontalLines);
// Removes position i by moving the last element into it; the order of the rest is not kept.
void deleteLine(std::vector<line>& lines, std::size_t i);
// The midrange of the y values, (min + max) * 0.5; `signal` holds at least one point.
[[nodiscard]] double average(const std::vector<dot>& signal);
// 2n - 1 samples: each point's (y - zero) * 100 / scale rounded half away from zero and divided by
// 100, with the mean of each two neighbours between them.
[[nodiscard]] std::vector<double> reconstructLead(const std::vector<dot>& dots, double zero, double scale);
// Calibration pulses, page order and lead assignment. `signals` holds twelve non-empty waveforms.
[[nodiscard]] common::Result<dto::Signal> reconstructSignal(std::vector<line> lines,
                                                            std::vector<std::vector<dot>> signals);

}  // namespace detail
}  // namespace pdf

// The drawing walk: the page stream's lines become the patient name, the recording time, the straight
// segments and the twelve waveforms. Only the recorders' own form is understood: one operator per
// line, operands separated by single spaces, every path begun by a line holding only "n".
#include <string>

#include "pdf/pdf_internal.hpp"

namespace pdf::detail {
namespace {

constexpr std::size_t kLeadCount = 12;

// The lines of the stream, split lazily: the walk looks at most four lines past the current one, so
// the drawing's tens of thousands of lines are never held as a list.
class LineWindow {
 public:
  explicit LineWindow(std::string_view data) : splitter_(data) {}

  // Whether the line `ahead` places after the current one exists.
  [[nodiscard]] bool has(std::size_t ahead) {
    while (count_ <= ahead) {
      std::string_view text;
      if (!splitter_.next(text)) return false;
      ring_[(head_ + count_) % kSize] = text;
      ++count_;
    }
    return true;
  }
  // REQUIRES: has(ahead).
  [[nodiscard]] std::string_view at(std::size_t ahead) const { return ring_[(head_ + ahead) % kSize]; }
  // REQUIRES: has(by - 1).
  void advance(std::size_t by) {
    head_ = (head_ + by) % kSize;
    count_ -= by;
  }
  // The current line and those after it read straight from the data, when none are held.
  [[nodiscard]] std::string_view unread() const {
    return count_ == 0 ? splitter_.rest() : std::string_view{};
  }
  // REQUIRES: `count` bytes of unread() that end with a line's end.
  void skipUnread(std::size_t count) { splitter_.skip(count); }

 private:
  static constexpr std::size_t kSize = 8;
  LineSplitter splitter_;
  std::array<std::string_view, kSize> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

// The current line read straight from the data when it is a plain "x y l" (see readPlainLineTo):
// sets the point and the bytes that the line and its end (LF, CR LF, or the end of the data, with
// or without a final CR) take up. Any other line is left to the line splitter and the rules.
bool readUnreadPlainLineTo(std::string_view data, dot& point, std::size_t& used) {
  const char* const begin = data.data();
  const char* const end = begin + data.size();
  const char* p = begin;
  PlainDecimal x, y;
  if (!scanPlainDecimal(p, end, ' ', x) || p == end) return false;
  ++p;
  if (!scanPlainDecimal(p, end, ' ', y) || end - p < 2 || p[1] != 'l') return false;
  p += 2;
  if (p == end) {
    used = data.size();
  } else if (*p == '\n') {
    used = static_cast<std::size_t>(p + 1 - begin);
  } else if (*p == '\r' && p + 1 == end) {
    used = data.size();
  } else if (*p == '\r' && p[1] == '\n') {
    used = static_cast<std::size_t>(p + 2 - begin);
  } else {
    return false;
  }
  point = dot{x.value(), y.value()};
  return true;
}

// A line-to line "x y l": its point, or whether it is one at all.
enum class LineTo { No, Yes, BadNumber };

// The common form of a waveform's line-to, "x y l" with two plain decimals, read in one pass; false
// sends the line through the general rules, which give the same result for these lines.
bool readPlainLineTo(std::string_view text, dot& point) {
  const char* p = text.data();
  const char* const end = p + text.size();
  PlainDecimal x, y;
  if (!scanPlainDecimal(p, end, ' ', x) || p == end) return false;
  ++p;
  if (!scanPlainDecimal(p, end, ' ', y) || end - p != 2 || p[1] != 'l') return false;
  // Both divisions at the end, where they can run side by side.
  point = dot{x.value(), y.value()};
  return true;
}

LineTo readLineTo(std::string_view text, dot& point, common::Error& error) {
  std::array<std::string_view, 5> fields;
  if (splitFields(text, fields) != 3 || fields[2] != "l") return LineTo::No;
  auto parsed = parseDot(fields[0], fields[1]);
  if (!parsed) {
    error = std::move(parsed.error());
    return LineTo::BadNumber;
  }
  point = *parsed;
  return LineTo::Yes;
}

// "x y <op>" with exactly three fields and two numbers.
bool readPoint(std::string_view text, std::string_view op, dot& point) {
  std::array<std::string_view, 5> fields;
  if (splitFields(text, fields) != 3 || fields[2] != op) return false;
  auto parsed = parseDot(fields[0], fields[1]);
  if (!parsed) return false;
  point = *parsed;
  return true;
}

}  // namespace

std::size_t splitFields(std::string_view text, std::array<std::string_view, 5>& fields) {
  // Drawing lines are short: a plain loop beats a library search call per field.
  std::size_t count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ') continue;
    if (count < fields.size()) fields[count] = text.substr(start, i - start);
    ++count;
    start = i + 1;
  }
  if (count < fields.size()) fields[count] = text.substr(start);
  return count + 1;
}

Block parseBlock(std::string_view str1, std::string_view str2, std::string_view str3, std::string_view str4) {
  Block block;
  dot a, b;
  if (str1 != "n" || !readPoint(str2, "m", a) || !readPoint(str3, "l", b)) return block;
  if (str4 == "S") {
    block.segment = line{a, b};
    block.isLine = true;
    return block;
  }
  std::array<std::string_view, 5> fields;
  const std::size_t count = splitFields(str4, fields);
  block.isSignalStart = count == 3 || (count >= 5 && fields[4] == "l");
  return block;
}

common::Result<dto::Record> parseStream(std::string_view stream) {
  LineWindow text(stream);
  dto::Record record;
  std::vector<line> lines;
  std::vector<std::vector<dot>> signals;
  std::vector<dot> currentSignal;
  bool patientDataFound = false;
  bool timeFound = false;
  bool ongoingSignal = false;
  std::string dateTime;

  for (;;) {
    if (ongoingSignal) {
      // The run of a waveform's points, read without splitting the lines first.
      dot point;
      std::size_t used = 0;
      if (readUnreadPlainLineTo(text.unread(), point, used)) {
        currentSignal.push_back(point);
        text.skipUnread(used);
        continue;
      }
    }
    if (!text.has(0)) break;
    const std::string_view current = text.at(0);
    // Nearly every line of a drawing is a waveform point. Such a line holds no parenthesis, so neither
    // pattern matches it, and it is no "n": the rules below would take it as a point all the same.
    if (ongoingSignal) {
      dot point;
      if (readPlainLineTo(current, point)) {
        currentSignal.push_back(point);
        text.advance(1);
        continue;
      }
    }
    if (!patientDataFound) {
      std::string_view name;
      if (matchPatient(current, name)) {
        record.Metadata.PatientName.assign(name);
        patientDataFound = true;
        text.advance(1);
        continue;
      }
    }
    if (!timeFound && matchTime(current, dateTime)) {
      // A time that does not read is not looked for again.
      if (auto instant = parseRecordTime(dateTime)) record.Metadata.RecordTime = *instant;
      timeFound = true;
      text.advance(1);
      continue;
    }
    // Four further lines must follow, although only three are looked at.
    if (current == "n" && text.has(4)) {
      const Block block = parseBlock(current, text.at(1), text.at(2), text.at(3));
      if (block.isLine) {
        lines.push_back(block.segment);
        text.advance(4);
        continue;
      }
      if (block.isSignalStart) {
        // On to the first line-to: the move-to point is not part of the waveform. A start met inside
        // a waveform goes on filling the same one.
        ongoingSignal = true;
        text.advance(2);
        continue;
      }
    }
    if (ongoingSignal) {
      dot point;
      common::Error error;
      switch (readLineTo(current, point, error)) {
        case LineTo::Yes:
          currentSignal.push_back(point);
          break;
        case LineTo::BadNumber:
          return common::Fail(std::move(error));
        case LineTo::No:
          if (current != "S") return common::Fail("unexpected end of signal");
          // Only the waveform being filled carries spare capacity.
          currentSignal.shrink_to_fit();
          signals.push_back(std::move(currentSignal));
          currentSignal = {};
          // The leads of a report are drawn with equal numbers of points as a rule.
          currentSignal.reserve(signals.back().size());
          ongoingSignal = false;
          break;
      }
    }
    text.advance(1);
  }

  if (signals.size() != kLeadCount) {
    return common::Fail("expected 12 leads, found " + std::to_string(signals.size()));
  }
  auto signal = reconstructSignal(std::move(lines), std::move(signals));
  if (!signal) return common::Fail(std::move(signal.error()));
  record.Signal = std::move(*signal);
  return record;
}

}  // namespace pdf::detail

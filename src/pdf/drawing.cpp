// The drawing walk: the page stream's lines become the patient name, the recording time, the straight
// segments and the twelve waveforms. Only the recorders' own form is understood: one operator per
// line, operands separated by single spaces, every path begun by a line holding only "n".
#include <cstring>
#include <string>

#include "pdf/pdf_internal.hpp"

namespace pdf::detail {
namespace {

constexpr std::size_t kLeadCount = 12;

// A line-to line "x y l": its point, or whether it is one at all.
enum class LineTo { No, Yes, BadNumber };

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
  std::size_t count = 0;
  std::size_t pos = 0;
  for (;;) {
    const void* found = std::memchr(text.data() + pos, ' ', text.size() - pos);
    const std::size_t stop =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : text.size();
    if (count < fields.size()) fields[count] = text.substr(pos, stop - pos);
    ++count;
    if (!found) return count;
    pos = stop + 1;
  }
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
  const std::vector<std::string_view> text = readStrings(stream);
  const std::size_t n = text.size();

  dto::Record record;
  std::vector<line> lines;
  std::vector<std::vector<dot>> signals;
  std::vector<dot> currentSignal;
  bool patientDataFound = false;
  bool timeFound = false;
  bool ongoingSignal = false;
  std::string dateTime;

  std::size_t i = 0;
  while (i < n) {
    const std::string_view current = text[i];
    if (!patientDataFound) {
      std::string_view name;
      if (matchPatient(current, name)) {
        record.Metadata.PatientName.assign(name);
        patientDataFound = true;
        ++i;
        continue;
      }
    }
    if (!timeFound && matchTime(current, dateTime)) {
      // A time that does not read is not looked for again.
      if (auto instant = parseRecordTime(dateTime)) record.Metadata.RecordTime = *instant;
      timeFound = true;
      ++i;
      continue;
    }
    // Four further lines must follow, although only three are looked at.
    if (current == "n" && i + 4 < n) {
      const Block block = parseBlock(current, text[i + 1], text[i + 2], text[i + 3]);
      if (block.isLine) {
        lines.push_back(block.segment);
        i += 4;
        continue;
      }
      if (block.isSignalStart) {
        // On to the first line-to: the move-to point is not part of the waveform. A start met inside
        // a waveform goes on filling the same one.
        ongoingSignal = true;
        i += 2;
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
          signals.push_back(std::move(currentSignal));
          currentSignal = {};
          ongoingSignal = false;
          break;
      }
    }
    ++i;
  }

  if (signals.size() != kLeadCount)
    return common::Fail("expected 12 leads, found " + std::to_string(signals.size()));
  auto signal = reconstructSignal(std::move(lines), std::move(signals));
  if (!signal) return common::Fail(std::move(signal.error()));
  record.Signal = std::move(*signal);
  return record;
}

}  // namespace pdf::detail

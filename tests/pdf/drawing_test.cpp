// The drawing walk: numbers, blocks, the two text patterns, the time reading and the walk's rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pdf/pdf_internal.hpp"
#include "pdf_fixture.hpp"

namespace {

using namespace pdf_fixture;
using pdf::detail::parseStream;

TEST(ParseNumber, AcceptsDecimalNumbersOnly) {
  struct Case {
    std::string text;
    bool ok;
    double value;
  };
  // An accepted number has an optional sign, digits with an optional dot (at least one digit in
  // total) and an optional exponent with at least one digit. Blanks, hex, inf, nan, separators and
  // any value that overflows a double are rejected. Underflow is accepted: 1e-400 reads as zero.
  const std::vector<Case> cases = {
      {"4.", true, 4},
      {"-.5", true, -0.5},
      {"+12.25", true, 12.25},
      {"0", true, 0},
      {"007", true, 7},
      {"1e3", true, 1000},
      {"1.5E-2", true, 0.015},
      {"-2.5e+1", true, -25},
      {"1e-400", true, 0},  // below the smallest subnormal: the nearest double is zero
      {"4.9e-324", true, 4.9e-324},
      {"1.7976931348623157e308", true, 1.7976931348623157e308},
      {"", false, 0},
      {".", false, 0},
      {"-", false, 0},
      {"+.", false, 0},
      {"e5", false, 0},
      {"1e", false, 0},
      {"1e+", false, 0},
      {"1.2.3", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"Infinity", false, 0},
      {"0x1p3", false, 0},
      {"1_000", false, 0},
      {"12a", false, 0},
      {"--1", false, 0},
      {"1e400", false, 0},
      {"-1e309", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = pdf::detail::parseNumber(c.text);
    // The error text is printed only when parsing failed.
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().text());
    if (c.ok) {
      // Exact equality is used because the parse must give the nearest double; 1.5E-2 must equal
      // the literal 0.015.
      EXPECT_EQ(*r, c.value);
    }
  }
  // Checks correct rounding: 0.1 must be the very double the compiler makes from the literal.
  EXPECT_EQ(pdf::detail::parseNumber("0.1").value(), 0.1);
  // Negative zero must keep its sign bit, which an equality test against 0 cannot tell apart.
  EXPECT_TRUE(std::signbit(pdf::detail::parseNumber("-0").value()));
}

TEST(ParseDot, ReturnsTheFirstError) {
  auto ok = pdf::detail::parseDot("1.5", "-2");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (pdf::dot{1.5, -2}));
  // parseDot reads x before y and returns the first failure, so the error names "x". A number too
  // large for a double gets its own out-of-range message.
  auto bad = pdf::detail::parseDot("x", "y");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid number \"x\"");
  EXPECT_EQ(pdf::detail::parseDot("1", "1e999").error().text(), "number out of range \"1e999\"");
}

TEST(ParseBlock, ClassifiesSegmentsWaveformStartsAndNeither) {
  enum Kind { Segment, Start, Neither };
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    Kind kind;
  };
  // A block is four lines: exactly "n", then "x y m", then "x y l" with single blanks, then a
  // fourth line. A fourth line of exactly "S" makes a segment from the move-to point to the
  // line-to point. A fourth line of any three fields, or of five or more fields with "l" as the
  // fifth, marks a waveform start. Anything else is neither.
  const std::vector<Case> cases = {
      {"segment", {"n", "10 20 m", "30 20 l", "S"}, Segment},
      {"waveform start", {"n", "10 20 m", "11 21 l", "12 22 l"}, Start},
      {"closing path", {"n", "10 20 m", "11 21 l", "h"}, Neither},
      {"any three fields", {"n", "10 20 m", "11 21 l", "a b c"}, Start},
      {"fifth field l", {"n", "10 20 m", "11 21 l", "1 2 3 4 l"}, Start},
      {"six fields, fifth l", {"n", "10 20 m", "11 21 l", "1 2 3 4 l x"}, Start},
      {"four fields", {"n", "10 20 m", "11 21 l", "1 2 3 l"}, Neither},
      {"five fields, fifth not l", {"n", "10 20 m", "11 21 l", "1 2 3 4 c"}, Neither},
      {"first line not n", {"q", "10 20 m", "30 20 l", "S"}, Neither},
      {"n with a blank", {"n ", "10 20 m", "30 20 l", "S"}, Neither},
      {"no move-to", {"n", "10 20 l", "30 20 l", "S"}, Neither},
      {"bad move-to number", {"n", "10 x m", "30 20 l", "S"}, Neither},
      {"two blanks in line-to", {"n", "10 20 m", "30  20 l", "S"}, Neither},
      {"line-to with four fields", {"n", "10 20 m", "30 20 0 l", "S"}, Neither},
      {"S with a blank", {"n", "10 20 m", "30 20 l", "S "}, Neither},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto b = pdf::detail::parseBlock(c.lines[0], c.lines[1], c.lines[2], c.lines[3]);
    EXPECT_EQ(b.isLine, c.kind == Segment);
    EXPECT_EQ(b.isSignalStart, c.kind == Start);
    if (c.kind == Segment) {
      // The segment runs from the move-to point (10, 20) to the line-to point (30, 20).
      EXPECT_EQ(b.segment, (pdf::line{{10, 20}, {30, 20}}));
    }
  }
}

TEST(Patterns, PatientLine) {
  struct Case {
    std::string text;
    const char* name;  // nullptr: no match
  };
  // matchPatient needs "(ID", blanks, ":", blanks, the patient number and blanks, and then returns
  // the name up to the next space, tab or carriage return. A blank must follow the name. Any other
  // byte, including ")", vertical tab or a non-ASCII byte, counts as part of the name. The "(ID"
  // may appear anywhere in the line.
  const std::vector<Case> cases = {
      {"(ID : 507 DOE JOHN) Tj", "DOE"},
      {"(ID: 507 DOE JOHN) Tj", nullptr},  // no blank before the colon
      {"(ID : 507 DOE) Tj", "DOE)"},       // the name runs to the next blank
      {"(ID : 507 DOE)", nullptr},         // a blank must follow the name
      {"x (ID \t:\t 42  M\xfcLLER  rest", "M\xfcLLER"},
      {"(ID : 507 DOE \r", "DOE"},
      {"(ID : DOE JOHN) Tj", nullptr},  // no patient number
      {"(Id : 507 DOE JOHN) Tj", nullptr},
      {"ID : 507 DOE JOHN", nullptr},
      {"((ID : 1 A B", "A"},
      {"(ID : 1\x0b"
       "A B",
       nullptr},                            // vertical tab is no blank
      {"(ID : 12 \xa0\xa0 x", "\xa0\xa0"},  // any byte that is no ASCII blank belongs to a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string_view name;
    const bool matched = pdf::detail::matchPatient(c.text, name);
    ASSERT_EQ(matched, c.name != nullptr);
    if (matched) {
      EXPECT_EQ(name, c.name);
    }
  }
}

TEST(Patterns, TimeLine) {
  struct Case {
    std::string text;
    const char* dateTime;  // nullptr: no match
  };
  // matchTime needs "(" immediately followed by a dd-mm-yyyy date, blanks, hh:mm:ss, exactly one
  // blank or tab, then upper-case AM or PM, with a ")" somewhere after the marker. The result
  // joins date and time with one space and drops the blank before the marker. The digits are not
  // range-checked at this stage.
  const std::vector<Case> cases = {
      {"(25-12-2023 03:15:42 PM) Tj", "25-12-2023 03:15:42PM"},
      {"(25-12-2023 03:15:42PM) Tj", nullptr},  // exactly one blank before the marker
      {"(25-12-2023 03:15:42  PM) Tj", nullptr},
      {"(25-12-2023 \t 03:15:42\tAM x)", "25-12-2023 03:15:42AM"},
      {"(25-12-2023 03:15:42 PM", nullptr},  // no closing parenthesis
      {"(25-12-2023 03:15:42 PM rest", nullptr},
      {"x) (25-12-2023 03:15:42 PM", nullptr},  // the parenthesis must come after the marker
      {"(25-12-2023 03:15:42 pm)", nullptr},
      {"(5-12-2023 03:15:42 PM)", nullptr},
      {"( 25-12-2023 03:15:42 PM)", nullptr},
      {"(99-99-9999 99:99:99 AM)", "99-99-9999 99:99:99AM"},  // the reading rejects it later
      {"(1(25-12-2023 03:15:42 AMx)", "25-12-2023 03:15:42AM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string dateTime;
    const bool matched = pdf::detail::matchTime(c.text, dateTime);
    ASSERT_EQ(matched, c.dateTime != nullptr);
    if (matched) {
      EXPECT_EQ(dateTime, c.dateTime);
    }
  }
}

dto::UtcTime utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  // Builds a UTC time point from calendar fields, to whole seconds.
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

TEST(ParseRecordTime, TwelveHourClockTakenAsUtc) {
  struct Case {
    std::string text;
    bool ok;
    dto::UtcTime utc;
  };
  // Twelve maps to hour 0 under AM and to 12 under PM, so 12:05AM is 00:05 and 03:15:42PM is
  // 15:15:42. Hour 00 is accepted with either marker. Dates are checked against real month lengths
  // and leap years, so 29-02 passes in 2000 and 2024 but fails in 1900 and 2023.
  const std::vector<Case> cases = {
      {"25-12-2023 03:15:42PM", true, utc(2023, 12, 25, 15, 15, 42)},
      {"25-12-2023 12:05:00AM", true, utc(2023, 12, 25, 0, 5, 0)},
      {"25-12-2023 12:05:00PM", true, utc(2023, 12, 25, 12, 5, 0)},
      {"25-12-2023 00:05:00PM", true, utc(2023, 12, 25, 12, 5, 0)},
      {"25-12-2023 00:05:00AM", true, utc(2023, 12, 25, 0, 5, 0)},
      {"29-02-2024 11:59:59PM", true, utc(2024, 2, 29, 23, 59, 59)},
      {"29-02-2000 01:00:00AM", true, utc(2000, 2, 29, 1, 0, 0)},
      {"29-02-1900 01:00:00AM", false, {}},
      {"29-02-2023 01:00:00AM", false, {}},
      {"31-02-2023 01:00:00AM", false, {}},
      {"31-04-2023 01:00:00AM", false, {}},
      {"00-01-2023 01:00:00AM", false, {}},
      {"01-00-2023 01:00:00AM", false, {}},
      {"01-13-2023 01:00:00AM", false, {}},
      {"01-01-2023 13:00:00AM", false, {}},
      {"01-01-2023 01:60:00AM", false, {}},
      {"01-01-2023 01:00:60AM", false, {}},
      {"01-01-2023 01:00:00XM", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = pdf::detail::parseRecordTime(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(r->utc, c.utc);
      // A reading with no zone gets a zero offset.
      EXPECT_EQ(r->offsetSeconds, 0);
    }
  }
}

// Six pulses that a stream needs before its waveforms reach the reconstruction.
std::string sixPulses() {
  std::string out;
  // The second argument steps down by 100 from 600 to 100, the same six values twelveWaveforms
  // uses as zero lines.
  for (int row = 0; row < 6; ++row) out += pulse(5, 600 - 100 * row, 10);
  return out;
}

// The first six waveforms stand in a column at x 50 and the rest at x 300. Each rises one unit per
// point from its zero line, 600 - 100 * (k mod 6). A count other than 12 produces the lead-count
// failures.
std::string twelveWaveforms(int count = 12) {
  std::string out;
  for (int k = 0; k < count; ++k) {
    const double x = k < 6 ? 50 : 300;
    const double zero = 600 - 100 * (k % 6);
    out += waveform({{x, zero}, {x + 1, zero + 1}, {x + 2, zero + 2}});
  }
  return out;
}

TEST(ParseStream, ReadsNameTimeAndLeads) {
  auto r = parseStream(minimalDrawing());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->Metadata.PatientName, "ROE");
  EXPECT_EQ(r->Metadata.RecordTime.utc, utc(2024, 2, 1, 10, 20, 30));
  EXPECT_EQ(*r->Signal.I, withMidpoints({0, 1, 0}));
  EXPECT_EQ(*r->Signal.AVF, withMidpoints({0.05, 1.05, 0.05}));
  EXPECT_EQ(*r->Signal.V1, withMidpoints({0.06, 1.06, 0.06}));
}

TEST(ParseStream, SegmentNeedsFourLinesAfterItsStart) {
  // One more line behind the block: the block is a segment and a pulse stroke.
  const std::string base = sixPulses() + twelveWaveforms();
  ASSERT_TRUE(parseStream(base + "Q\n"));
  // A seventh pulse stroke pair at the very end, with no line behind it, is not read: still six.
  const std::string seventh =
      segment("900 0", "900 10") + segment("900 10", "905 10") + segment("905 10", "905 0");
  // With nothing after the seventh pulse's final S, its last stroke is not read, so the stream
  // still finds six pulses and succeeds.
  auto tail = parseStream(base + seventh);
  ASSERT_TRUE(tail) << tail.error().text();
  auto read = parseStream(base + seventh + "Q\n");
  // With Q behind it, the last stroke is read too, making seven pulses, which the reconstruction
  // rejects.
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "expected 6 or 12 calibration boxes, found 7");
}

TEST(ParseStream, WaveformDropsItsMoveToPoint) {
  std::string stream = sixPulses();
  stream += "n\n10 20 m\n11 21 l\n12 22 l\n13 23 l\nS\n";
  // These waveforms lie at x 401 to 411, all to the right of x 10, so the test waveform comes
  // first in page order.
  for (int k = 1; k < 12; ++k) stream += waveform({{400.0 + k, 0}, {401, 0}, {402, 0}});
  auto r = parseStream(stream + "Q\n");
  ASSERT_TRUE(r) << r.error().text();
  // Three points give five samples; the waveform is first in page order (smallest x).
  EXPECT_EQ(r->Signal.I->size(), 5u);
  EXPECT_EQ(r->Signal.I->front(), (21.0 - 600) * 10 / 100);
}

TEST(ParseStream, Failures) {
  const std::string pulses = sixPulses();
  struct Case {
    const char* name;
    std::string stream;
    std::string error;
  };
  // Inside a waveform, a line that is not a single-blank "x y l" ends the path, and unless that
  // line is S the result is "unexpected end of signal". A bad number in an otherwise well-formed
  // line-to reports the number instead. Cutting the last two bytes leaves the final waveform
  // unclosed, so it is not counted. The empty and no-pulse cases show that the lead count is
  // checked before the reconstruction.
  const std::vector<Case> cases = {
      {"move-to inside a waveform", pulses + "n\n1 2 m\n3 4 l\n5 6 l\n7 8 m\nS\n",
       "unexpected end of signal"},
      {"two blanks in a line-to", pulses + "n\n1 2 m\n3 4 l\n5 6 l\n7  8 l\nS\n", "unexpected end of signal"},
      {"other operator inside", pulses + "n\n1 2 m\n3 4 l\n5 6 l\n0.5 w\nS\n", "unexpected end of signal"},
      {"bad number inside", pulses + "n\n1 2 m\n3 4 l\n5 6 l\n7 x l\nS\n", "invalid number \"x\""},
      {"eleven waveforms", pulses + twelveWaveforms(11) + "Q\n", "expected 12 leads, found 11"},
      {"last one unclosed", pulses + twelveWaveforms().substr(0, twelveWaveforms().size() - 2),
       "expected 12 leads, found 11"},
      {"thirteen waveforms", pulses + twelveWaveforms() + twelveWaveforms(1) + "Q\n",
       "expected 12 leads, found 13"},
      {"empty stream", "", "expected 12 leads, found 0"},
      {"reconstruction error", twelveWaveforms() + "Q\n", "expected 6 or 12 calibration boxes, found 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseStream(c.stream);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), c.error);
  }
}

TEST(ParseStream, ContinuesAWaveformAcrossASecondStart) {
  // A start met inside a waveform goes on filling it: two paths close as one lead.
  std::string stream = sixPulses();
  stream += "n\n10 600 m\n11 602.5 l\n12 605 l\nn\n13 603 m\n14 607.5 l\n15 610 l\nS\n";
  for (int k = 1; k < 12; ++k) stream += waveform({{400.0 + k, 0}, {401, 0}, {402, 0}});
  auto r = parseStream(stream + "Q\n");
  ASSERT_TRUE(r) << r.error().text();
  // 11, 12, then the second start's line-to points 14, 15 (its move-to is skipped): four points.
  EXPECT_EQ(*r->Signal.I, (std::vector<double>{0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}));
}

TEST(ParseStream, TextRules) {
  const std::string body = sixPulses() + twelveWaveforms() + "Q\n";
  struct Case {
    const char* name;
    std::string head;
    std::string patient;
    dto::Instant time;
  };
  // The default Instant is what RecordTime holds when no time is read.
  dto::Instant zero;
  dto::Instant christmas;
  christmas.utc = utc(2023, 12, 25, 15, 15, 42);
  dto::Instant later;
  later.utc = utc(2023, 12, 26, 1, 0, 0);
  // The first line matching the patient pattern sets the name, and later matches are ignored. The
  // first line matching the time pattern is the only one read, even when its date is impossible,
  // in which case the time stays zero. A line that matched the patient pattern is not searched for
  // a time. The name and time may come in either order.
  const std::vector<Case> cases = {
      {"both", "(ID : 507 DOE JOHN) Tj\n(25-12-2023 03:15:42 PM) Tj\n", "DOE", christmas},
      {"first patient line wins", "(ID : 1 A B) Tj\n(ID : 2 C D) Tj\n", "A", zero},
      {"an unreadable first time is final", "(31-02-2023 03:15:42 PM) Tj\n(26-12-2023 01:00:00 AM) Tj\n", "",
       zero},
      {"a readable first time is final", "(26-12-2023 01:00:00 AM) Tj\n(25-12-2023 03:15:42 PM) Tj\n", "",
       later},
      {"time on the patient line is not taken", "(ID : 507 DOE (25-12-2023 03:15:42 PM) x) Tj\n", "DOE",
       zero},
      {"time then patient on later lines", "(25-12-2023 03:15:42 PM) Tj\n(ID : 507 DOE JOHN) Tj\n", "DOE",
       christmas},
      {"none", "(hello) Tj\n", "", zero},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parseStream(c.head + body);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->Metadata.PatientName, c.patient);
    EXPECT_EQ(r->Metadata.RecordTime, c.time);
  }
}

}  // namespace

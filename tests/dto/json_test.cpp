/*
 * Tests the JSON encoders in dto. Numbers use the shortest text that reads back exactly. Strings
 * are escaped, and each invalid UTF-8 byte is replaced. Instants are written as RFC 3339 text.
 * Signals and metadata lists are written as objects in a fixed key order. Table cases pin exact
 * output, and two random tests check numbers by reading them back with from_chars and strings
 * against an independent escaper. At and Number build the inputs and read the outputs.
 */
#include "dto/json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

namespace {

using namespace std::chrono;
using dto::Ticks;
using dto::UtcTime;

// Stores utc as local time minus offset and keeps the offset. For example, At(day, 20:07:12,
// 21600) holds 14:07:12 UTC, which AppendTime prints back as 20:07:12+06:00.
dto::Instant At(sys_days day, Ticks sinceMidnight, int offsetSeconds) {
  // `day` and `sinceMidnight` are wall-clock values in the zone of the offset.
  return dto::Instant{.utc = UtcTime{day} + sinceMidnight - seconds{offsetSeconds},
                      .offsetSeconds = offsetSeconds};
}

// Gives the text AppendNumber produces on its own, starting from an empty buffer.
std::string Number(double v) {
  std::string out;
  dto::AppendNumber(out, v);
  return out;
}

// The plain form is used for magnitudes from 1e-6 up to, but not including, 1e21, and the exponent
// form outside that range. The pairs 1e-6/9.99e-7 and 1e20/1e21 sit on either side of those
// limits. Negative zero keeps its sign.
TEST(JsonNumber, ShortestRoundTripInPlainOrExponentForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1.0, "1"},
      {-0.35, "-0.35"},
      {12.5, "12.5"},
      {0.135, "0.135"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e-6, "0.000001"},
      {-1.5e-6, "-0.0000015"},
      {9.99e-7, "9.99e-7"},
      {1e-7, "1e-7"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {2.5e21, "2.5e+21"},
      {-2.5e21, "-2.5e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456789, "123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Number(c.value), c.text);
  }
}

TEST(JsonString, EscapesForTheApi) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "Doe^John", R"("Doe^John")"},
      {"empty", "", R"("")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls", std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"del unchanged", "\x7f", "\"\x7f\""},
      {"html", "<a>&", R"("\u003ca\u003e\u0026")"},
      {"separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"valid multibyte kept", "M\u00fcller \u20ac \U0001F600", "\"M\u00fcller \u20ac \U0001F600\""},
      {"latin1 byte", "M\xfcller", R"("M\ufffdller")"},
      {"lone continuation", "\x80", R"("\ufffd")"},
      {"truncated sequence, byte by byte", "\xe2\x82", R"("\ufffd\ufffd")"},
      {"truncated then ascii", "\xe2\x82x", R"("\ufffd\ufffdx")"},
      {"overlong two-byte", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"overlong three-byte", "\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},
      {"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"invalid lead byte", "\xff", R"("\ufffd")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    dto::AppendString(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// The fraction has up to seven digits, one per 100 ns tick, with trailing zeros cut off; it is
// left out when zero. Ticks{468751} prints .0468751 and 500 ms prints .5. A zero offset is written
// as Z, others as ±hh:mm.
TEST(JsonTime, Rfc3339WithTrimmedFractionAndZone) {
  const sys_days day = year{2024} / 3 / 5;
  struct Case {
    const char* text;
    dto::Instant instant;
  } cases[] = {
      {R"("0001-01-01T00:00:00Z")", dto::Instant{}},
      {R"("2024-03-05T14:07:09Z")", At(day, hours{14} + minutes{7} + seconds{9}, 0)},
      {R"("2024-03-05T20:07:12.0468751+06:00")",
       At(day, hours{20} + minutes{7} + seconds{12} + Ticks{468751}, 6 * 3600)},
      {R"("2024-03-05T00:00:00.5-03:30")", At(day, milliseconds{500}, -(3 * 3600 + 1800))},
      {R"("2024-03-05T23:59:59.0000001+01:00")",
       At(day, hours{23} + minutes{59} + seconds{59} + Ticks{1}, 3600)},
      {R"("2024-03-05T00:00:00.12Z")", At(day, milliseconds{120}, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    dto::AppendTime(out, c.instant);
    EXPECT_EQ(out, c.text);
  }
}

// Keys always come in this order, with the augmented leads spelled aVR, aVL and aVF. An absent
// lead is written as null and an empty one as [].
TEST(JsonSignal, AllTwelveKeysInOrderWithNullForAbsentLeads) {
  dto::Signal s;
  EXPECT_EQ(*dto::EncodeSignal(s),
            R"({"I":null,"II":null,"III":null,"aVR":null,"aVL":null,"aVF":null,"V1":null,"V2":null,)"
            R"("V3":null,"V4":null,"V5":null,"V6":null})");
  s = dto::Signal{.I = std::vector{0.1, 1.0, 0.135, -0.0},
                  .II = std::vector<double>{},
                  .III = std::vector{-2.5},
                  .AVR = std::vector{1e-7},
                  .AVL = std::vector{2.0},
                  .AVF = std::vector{3.0},
                  .V1 = std::vector{4.0},
                  .V2 = std::vector{5.0},
                  .V3 = std::vector{6.0},
                  .V4 = std::nullopt,
                  .V5 = std::vector{8.0},
                  .V6 = std::vector{9.0, 10.0}};
  EXPECT_EQ(*dto::EncodeSignal(s),
            R"({"I":[0.1,1,0.135,-0],"II":[],"III":[-2.5],"aVR":[1e-7],"aVL":[2],"aVF":[3],"V1":[4],)"
            R"("V2":[5],"V3":[6],"V4":null,"V5":[8],"V6":[9,10]})");
}

// One non-finite sample anywhere fails the encoding of the whole signal, here the last sample of
// V6 after earlier leads are valid. The error text names the value as NaN, +Inf or -Inf.
TEST(JsonSignal, NonFiniteSampleFailsTheWholeSignal) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    dto::Signal s;
    s.I = std::vector{1.0};
    s.V6 = std::vector{1.0, 2.0, c.value};
    auto encoded = dto::EncodeSignal(s);
    ASSERT_FALSE(encoded.has_value());
    EXPECT_EQ(encoded.error().text(), c.text);
  }
}

TEST(JsonMetadata, ObjectsInKeyOrderAndNullForAbsentList) {
  EXPECT_EQ(dto::EncodeMetadataList(std::nullopt), "null");
  EXPECT_EQ(dto::EncodeMetadataList(std::vector<dto::Metadata>{}), "[]");
  std::vector<dto::Metadata> list{
      {.FileName = "a.pdf",
       .PatientName = "<Doe> & \xff",
       .RecordTime = {},
       .ModificationTime =
           At(year{2024} / 3 / 5, hours{20} + minutes{7} + seconds{12} + Ticks{468751}, 21600)},
      {.FileName = "b.xml",
       .PatientName = "",
       .RecordTime = At(year{2024} / 3 / 5, hours{14} + minutes{7} + seconds{9}, 0),
       .ModificationTime = At(year{2024} / 3 / 5, hours{14}, 0)},
  };
  EXPECT_EQ(dto::EncodeMetadataList(list),
            R"([{"fileName":"a.pdf","patientName":"\u003cDoe\u003e \u0026 \ufffd",)"
            R"("recordTime":"0001-01-01T00:00:00Z","modificationTime":"2024-03-05T20:07:12.0468751+06:00"},)"
            R"({"fileName":"b.xml","patientName":"","recordTime":"2024-03-05T14:07:09Z",)"
            R"("modificationTime":"2024-03-05T14:00:00Z"}])");
}

}  // namespace

namespace {

TEST(JsonNumber, RandomValuesReadBackExactlyInTheRightForm) {
  std::mt19937_64 random(7);
  int checked = 0;
  while (checked < 200'000) {
    // Half arbitrary bit patterns (mostly far out), half around the plain-form boundaries.
    const double value = checked % 2 ? std::bit_cast<double>(random())
                                     : std::uniform_real_distribution<double>(-10, 10)(random) *
                                           std::pow(10.0, static_cast<int>(random() % 32) - 9);
    // Random bit patterns can be NaN or infinite; these are skipped without counting, so exactly
    // 200000 finite values are checked.
    if (!std::isfinite(value)) continue;
    ++checked;
    const std::string text = Number(value);
    double back = 0;
    // from_chars must use up the whole text, so no stray characters may follow the number.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_TRUE(ec == std::errc{} && end == text.data() + text.size()) << text;
    // Compares bit patterns so that -0 and 0 count as different and any lost precision is caught.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(value)) << text;
    const double magnitude = std::fabs(value);
    // The same plain-form range as the table cases: zero, or a magnitude of at least 1e-6 and
    // below 1e21.
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    const auto e = text.find('e');
    ASSERT_EQ(e == std::string::npos, plain) << text;
    // In exponent form the exponent always has an explicit sign and no leading zero, as in 1e+21
    // and 5e-324.
    if (!plain) {
      ASSERT_TRUE(text[e + 1] == '+' || text[e + 1] == '-') << text;
      ASSERT_NE(text[e + 2], '0') << text;
    }
  }
}

}  // namespace

namespace {

// An independent decoder: code point arithmetic instead of byte ranges.
std::string ReferenceEscape(std::string_view in) {
  // Decodes whole code points and judges their value, rather than checking each byte against
  // allowed ranges.
  std::string out = "\"";
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      char buf[8];
      if (b == '"' || b == '\\') {
        out += '\\';
        out += static_cast<char>(b);
      } else if (b == '\b' || b == '\f' || b == '\n' || b == '\r' || b == '\t') {
        out += b == '\b' ? "\\b" : b == '\f' ? "\\f" : b == '\n' ? "\\n" : b == '\r' ? "\\r" : "\\t";
      } else if (b < 0x20 || b == '<' || b == '>' || b == '&') {
        std::snprintf(buf, sizeof buf, "\\u%04x", b);
        out += buf;
      } else {
        out += static_cast<char>(b);
      }
      ++i;
      continue;
    }
    // The sequence length comes from the lead byte. Continuation bytes 0x80–0xBF and bytes 0xF8
    // and above give 0, which is always invalid.
    std::size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    std::uint32_t cp = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    // A sequence cut off by the end of the input is invalid.
    bool valid = length != 0 && i + length <= in.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto c = static_cast<unsigned char>(in[i + k]);
      // Stops at the first byte that is not a continuation byte; the bits folded in so far no
      // longer matter.
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // The minimum for each length rejects overlong forms. For example, C0 AF decodes to 0x2F,
    // below 0x80, so it is invalid.
    const std::uint32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    valid = valid && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!valid) {
      out += "\\ufffd";
      ++i;
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += cp == 0x2028 ? "\\u2028" : "\\u2029";
      i += length;
    } else {
      out.append(in.substr(i, length));
      i += length;
    }
  }
  return out + "\"";
}

// Compares 100000 random strings of 0 to 7 bytes with the reference escaper.
TEST(JsonString, RandomBytesMatchAnIndependentDecoder) {
  std::mt19937 random(11);
  // Bytes drawn mostly from lead and continuation ranges so that near-valid sequences are common.
  const unsigned char pool[] = {0x00, 0x1f, '"',  '\\', '<',  '&',  'a',  0x7f, 0x80, 0x8f,
                                0x90, 0x9f, 0xa0, 0xa8, 0xa9, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf,
                                0xe0, 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  for (int round = 0; round < 100'000; ++round) {
    std::string in(random() % 8, '\0');
    for (char& c : in) c = static_cast<char>(pool[random() % sizeof pool]);
    std::string out;
    dto::AppendString(out, in);
    ASSERT_EQ(out, ReferenceEscape(in)) << testing::PrintToString(in);
  }
}

}  // namespace

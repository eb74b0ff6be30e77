// The log line: key order, time form, escaping, level filter and the key-value logger's value forms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/logging.hpp"
#include "logging/sink.hpp"
#include "support/log_sinks.hpp"

namespace logging {
namespace {

using namespace std::chrono_literals;

using testsupport::BufferSink;

// 2026-03-04T05:06:07.890 UTC.
constexpr auto kInstant = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 5h + 6min + 7s + 890ms;

// Changes the process-wide TZ variable and calls tzset, so later local-time conversions in the
// logger use it.
void setTimeZone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

class LogLineTest : public ::testing::Test {
 protected:
  // The global level is shared by the whole process. SetUp saves it and TearDown restores it, so
  // one test's level change cannot leak into the next.
  void SetUp() override {
    setTimeZone("UTC0");
    saved_ = GlobalLevel();
    SetGlobalLevel(Level::Info);
  }
  void TearDown() override { SetGlobalLevel(saved_); }

  std::shared_ptr<BufferSink> sink_ = std::make_shared<BufferSink>();
  // Every line from this logger carries the same fixed instant, so expected lines can be written
  // out in full.
  Logger root_{sink_, [] { return std::chrono::system_clock::time_point{kInstant}; }};
  Level saved_ = Level::Trace;
};

TEST_F(LogLineTest, KeysInOrderWithContextThenTimeThenMessage) {
  root_.Fatal("Can not create directory logs: No such file or directory");
  const Logger component = root_.With("component", "record_service");
  component.Warn("Can not move file: x");
  component.With("file", "a.pdf").Error("File processing failed: bad");
  component.Info("");

  // Key order is level, then the With context keys in the order they were added, then time, then
  // message. The time keeps whole seconds only, so the .890 is cut. An empty message leaves out
  // the message key altogether.
  EXPECT_EQ(sink_->Lines(),
            (std::vector<std::string>{
                "{\"level\":\"fatal\",\"time\":\"2026-03-04T05:06:07Z\","
                "\"message\":\"Can not create directory logs: No such file or directory\"}\n",
                "{\"level\":\"warn\",\"component\":\"record_service\",\"time\":\"2026-03-04T05:06:07Z\","
                "\"message\":\"Can not move file: x\"}\n",
                "{\"level\":\"error\",\"component\":\"record_service\",\"file\":\"a.pdf\","
                "\"time\":\"2026-03-04T05:06:07Z\",\"message\":\"File processing failed: bad\"}\n",
                "{\"level\":\"info\",\"component\":\"record_service\",\"time\":\"2026-03-04T05:06:07Z\"}\n",
            }));
}

TEST_F(LogLineTest, TimeIsLocalWithOffsetToWholeSeconds) {
  struct Case {
    const char* tz;
    const char* time;
  };
  // POSIX TZ strings give the offset west of UTC, so IST-5:30 is five and a half hours ahead:
  // 05:06:07 becomes 10:36:07+05:30. XXX+9:45 goes back across midnight to 19:21:07 on the
  // previous day, written with -09:45.
  const Case cases[] = {
      {"UTC0", "2026-03-04T05:06:07Z"},
      {"IST-5:30", "2026-03-04T10:36:07+05:30"},
      {"EST5", "2026-03-04T00:06:07-05:00"},
      {"XXX+9:45", "2026-03-03T19:21:07-09:45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setTimeZone(c.tz);
    auto sink = std::make_shared<BufferSink>();
    Logger(sink, [] { return std::chrono::system_clock::time_point{kInstant}; }).Info("m");
    EXPECT_EQ(sink->Lines().at(0),
              std::string("{\"level\":\"info\",\"time\":\"") + c.time + "\",\"message\":\"m\"}\n");
  }
  // Puts UTC back so later tests in the same process still get Z times.
  setTimeZone("UTC0");
}

TEST_F(LogLineTest, EscapesControlsQuotesAndInvalidUtf8Only) {
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"quote and backslash", "say \"hi\" \\ there", R"("say \"hi\" \\ there")"},
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls and DEL", std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
      {"html characters unchanged", "<a href='x'>&</a>", R"("<a href='x'>&</a>")"},
      {"non-ASCII unchanged", "Müller € 😀 \xe2\x80\xa8 \xef\xbf\xbd",
       "\"Müller € 😀 \xe2\x80\xa8 \xef\xbf\xbd\""},
      {"lone continuation byte", "a\x80z", R"("a\ufffdz")"},
      {"invalid lead bytes", "\xc0\xaf\xff", R"("\ufffd\ufffd\ufffd")"},
      {"truncated sequence", "\xe2\x82", R"("\ufffd\ufffd")"},
      {"truncated at end after text", "ok\xf0\x9f\x98", R"("ok\ufffd\ufffd\ufffd")"},
      {"surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"overlong three-byte", "\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<BufferSink>();
    Logger(sink, [] { return std::chrono::system_clock::time_point{kInstant}; })
        .With("file", c.text)
        .Info(c.text);
    const std::string line = sink->Lines().at(0);
    EXPECT_EQ(line, "{\"level\":\"info\",\"file\":" + c.json +
                        ",\"time\":\"2026-03-04T05:06:07Z\",\"message\":" + c.json + "}\n");
    // The only newline in the output is the terminator, so escaped text can never split one event
    // into two file lines.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
  }
}

TEST_F(LogLineTest, GlobalLevelFiltersEventsBelowIt) {
  root_.Debug("dropped");
  // Debug is below the Info level set in SetUp, so neither the Logger nor the FieldLogger wrapper
  // writes it.
  FieldLogger(root_).Debug("dropped", {"k", 1});
  root_.Info("i");
  root_.Warn("w");
  root_.Error("e");
  root_.Fatal("f");
  root_.Log(Level::Panic, "p");
  std::vector<std::string> levels;
  // Cuts each line at its first comma, leaving just the level key and its value.
  for (const std::string& line : sink_->Lines()) levels.push_back(line.substr(0, line.find(',')));
  EXPECT_EQ(levels,
            (std::vector<std::string>{"{\"level\":\"info\"", "{\"level\":\"warn\"", "{\"level\":\"error\"",
                                      "{\"level\":\"fatal\"", "{\"level\":\"panic\""}));

  // Lowering the global level takes effect on the existing logger at once, so the Trace event
  // becomes the sixth line.
  SetGlobalLevel(Level::Trace);
  root_.Log(Level::Trace, "t");
  EXPECT_EQ(sink_->Lines().size(), 6u);
}

TEST_F(LogLineTest, FieldLoggerWritesValuesByTypeAndContextBeforeEventFields) {
  // With on a FieldLogger adds its pairs after the wrapped Logger's context, so component comes
  // before clientIp and id.
  const FieldLogger server =
      FieldLogger(root_.With("component", "server")).With({"clientIp", "10.0.0.7", "id", 3});
  const std::string owned = "sess\"ion";
  // Fields alternate key and value. The integer key 7 is written as the string "7", and the
  // trailing key "dangling" with no value is left out. Integers and booleans are written bare, and
  // JsonObject text goes in raw, without quotes.
  server.Info("Client connected", {"text", std::string_view("v"), "owned", owned, "neg", std::int64_t{-42},
                                   "big", std::numeric_limits<std::uint64_t>::max(), "ok", true, "no", false,
                                   "obj", JsonObject{R"({"a":[1,2]})"}, 7, "seven", "dangling"});
  server.Warn("no fields");
  server.Error("");

  const std::string prefix = R"({"level":"info","component":"server","clientIp":"10.0.0.7","id":3,)";
  EXPECT_EQ(sink_->Lines(),
            (std::vector<std::string>{
                prefix + R"("text":"v","owned":"sess\"ion","neg":-42,"big":18446744073709551615,)"
                         R"("ok":true,"no":false,"obj":{"a":[1,2]},"7":"seven",)"
                         R"("time":"2026-03-04T05:06:07Z","message":"Client connected"})"
                         "\n",
                R"({"level":"warn","component":"server","clientIp":"10.0.0.7","id":3,)"
                R"("time":"2026-03-04T05:06:07Z","message":"no fields"})"
                "\n",
                R"({"level":"error","component":"server","clientIp":"10.0.0.7","id":3,)"
                R"("time":"2026-03-04T05:06:07Z"})"
                "\n",
            }));
}

}  // namespace
}  // namespace logging

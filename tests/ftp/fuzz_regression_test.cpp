// Replays every input the control-line fuzzer once tripped over (tests/ftp/fuzz_regressions) and a few
// hand-made ones: the session must answer and end cleanly.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "control_replay.hpp"

namespace {

TEST(ControlFuzzRegressions, EveryKeptInputEndsCleanly) {
  std::filesystem::path dir = std::filesystem::path(FTP_FUZZ_REGRESSIONS);
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    SCOPED_TRACE(entry.path().string());
    std::string replies = ftp_test::ReplayControlInput(ss.str());
    EXPECT_TRUE(replies.starts_with("220 Client connected\r\n"));
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

TEST(ControlReplay, AnswersALoginSession) {
  std::string replies = ftp_test::ReplayControlInput("USER user\r\nPASS pass\r\nPWD\r\nxyz\r\nQUIT\r\n");
  EXPECT_EQ(
      replies,
      "220 Client connected\r\n331 OK\r\n230 Password ok, continue\r\n257 \"/\" is the current directory\r\n"
      "500 Unknown command \"XYZ\"\r\n221 Goodbye\r\n");
}

}  // namespace

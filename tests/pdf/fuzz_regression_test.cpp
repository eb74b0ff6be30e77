// Hostile inputs kept as files in tests/pdf/fuzz_regressions: hand-made ones for the faults the reader
// must survive (offsets outside the file, objects out of order, huge numbers, empty or corrupt
// streams) and every input the fuzzer ever crashed on. Each goes through the file scan and through
// the drawing walk; a read either fails with a message or yields twelve leads of finite samples.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "pdf/pdf_internal.hpp"

namespace {

namespace fs = std::filesystem;

void expectSound(const common::Result<dto::Record>& r) {
  if (!r) {
    EXPECT_FALSE(r.error().text().empty());
    return;
  }
  const dto::Signal& s = r->Signal;
  for (const dto::Lead* lead :
       {&s.I, &s.II, &s.III, &s.AVR, &s.AVL, &s.AVF, &s.V1, &s.V2, &s.V3, &s.V4, &s.V5, &s.V6}) {
    ASSERT_TRUE(lead->has_value());
    for (double v : **lead) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST(FuzzRegressions, EveryKeptInputFailsCleanlyOrReadsSoundly) {
  // What the file scan answers for the hand-made inputs; inputs the fuzzer adds are held to the
  // general rule alone.
  const std::map<std::string, std::string> scanErrors = {
      {"offsets-past-end.pdf", "no object stream found"},
      {"negative-offsets.pdf", "no object stream found"},
      {"startxref-out-of-range.pdf", "integer out of range \"99999999999999999999999\""},
      {"reversed-objects.pdf", "expected 12 leads, found 0"},  // only the last entry points forwards
      {"empty-flate-stream.pdf", "expected 12 leads, found 0"},
      {"corrupt-deflate.pdf", "corrupt deflate data: invalid block type"},
      {"stream-keyword-at-end.pdf", "no object stream found"},
      {"xref-after-trailer.pdf", "no object stream found"},
      {"drawing-huge-numbers.txt", "unexpected end of file"},
  };
  const fs::path dir = fs::path(ZOLT_FUZZ_REGRESSIONS);
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string input = bytes.str();

    const auto scanned = pdf::detail::parseFileContent(input);
    expectSound(scanned);
    if (auto expected = scanErrors.find(name); expected != scanErrors.end()) {
      ASSERT_FALSE(scanned);
      EXPECT_EQ(scanned.error().text(), expected->second);
      ++seen;
    }
    expectSound(pdf::detail::parseStream(input));
  }
  EXPECT_EQ(seen, static_cast<int>(scanErrors.size()));
}

TEST(FuzzRegressions, HugeCoordinatesFailTheWalkWithoutInfiniteSamples) {
  std::ifstream in(fs::path(ZOLT_FUZZ_REGRESSIONS) / "drawing-huge-numbers.txt", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto r = pdf::detail::parseStream(bytes.str());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "sample out of range: a waveform lies too far from its calibration level");
}

}  // namespace

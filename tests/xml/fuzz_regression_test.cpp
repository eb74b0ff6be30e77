// Every input the fuzzer ever failed on, read again: no crash, and a record only with finite samples.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "xml/reader_fixture.hpp"
#include "xml/record_reader.hpp"

namespace {

TEST(FuzzRegressions, EachInputIsReadCleanly) {
  const std::filesystem::path dir = XML_FUZZ_REGRESSIONS_DIR;
  // A missing directory fails the test outright instead of letting it pass with nothing read.
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // Every file but README.md is read as an input.
    if (entry.path().filename() == "README.md") continue;
    SCOPED_TRACE(entry.path().filename().string());
    // Binary mode keeps the bytes exactly as stored, carriage returns included.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    xmltest::CapturedLog captured;
    const auto record = xml::readRecord(content.str(), captured.log);
    // A refused input only needs a nonempty error text.
    if (!record) {
      EXPECT_FALSE(record.error().text().empty());
      continue;
    }
    const dto::Signal& s = record->Signal;
    for (const dto::Lead* lead :
         {&s.I, &s.II, &s.III, &s.AVR, &s.AVL, &s.AVF, &s.V1, &s.V2, &s.V3, &s.V4, &s.V5, &s.V6}) {
      // Leads the reader left empty are skipped; every sample of the others must be finite.
      if (!lead->has_value()) continue;
      for (double sample : **lead) EXPECT_TRUE(std::isfinite(sample));
    }
  }
}

}  // namespace

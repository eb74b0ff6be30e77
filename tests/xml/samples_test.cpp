// The public HL7 aECG example files (see samples/SOURCES.md) and what the reader makes of each.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "xml/reader_fixture.hpp"
#include "xml/record_reader.hpp"
#include "xml/xml_parser.hpp"

namespace {

using namespace std::chrono;

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const std::filesystem::path kSamples = XML_SAMPLES_DIR;

// CalECG2: a rhythm series of twelve leads plus a time sequence, a representative beat under
// derivation>derivedSeries (off the lead path, so not counted), `high` at the root with a .000
// fraction, digits on one line separated by single spaces. It yields a record.
TEST(SampleFiles, CalEcg2ExampleYieldsARecord) {
  const std::string path = (kSamples / "cvrg_calecg2_example2.xml").string();
  const auto record = xml::Parse(path);
  ASSERT_TRUE(record) << record.error().text();
  // The name's leading CR LF is an XML line end, read as LF, and kept untrimmed.
  EXPECT_EQ(record->Metadata.PatientName, "\nABC");
  EXPECT_EQ(record->Metadata.RecordTime.utc, sys_days{2004y / 1 / 15} + 11h + 20min + 14s);
  const dto::Signal& s = record->Signal;
  for (const dto::Lead* lead :
       {&s.I, &s.II, &s.III, &s.AVR, &s.AVL, &s.AVF, &s.V1, &s.V2, &s.V3, &s.V4, &s.V5, &s.V6}) {
    ASSERT_TRUE(lead->has_value());
    EXPECT_EQ((*lead)->size(), 10000u);
  }
  // Scale 2.5 uV: digits 65 67 70 are 16.25, 16.75 and 17.5 hundredths of a millivolt.
  ASSERT_GE(s.I->size(), 3u);
  EXPECT_EQ((*s.I)[0], 0.16);
  EXPECT_EQ((*s.I)[1], 0.17);
  EXPECT_EQ((*s.I)[2], 0.18);
}

// Both of these fail before their leads are looked at: the time comes first, and neither has a
// `high` element under the root's effectiveTime.
TEST(SampleFiles, FilesWithoutAHighTimeFailAtTheTime) {
  struct Case {
    const char* file;
    const char* why;
  };
  const Case cases[] = {
      // The root's effectiveTime holds only `center`. (Were it read further, its digits are broken
      // over lines with long indents and would fail "Can not extract signal: ".)
      {"hl7_2003-12_example_aecg.xml", "effectiveTime has center only"},
      // No `high` time, no patient, and only lead II (it would fail the twelve-lead count next).
      {"fda_minimum_aecg.xml", "minimal file without high"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.why);
    xmltest::CapturedLog captured;
    const auto got = xml::readRecord(Slurp(kSamples / c.file), captured.log);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().text().find("record time \"\""), std::string::npos) << got.error().text();
    const auto lines = captured.sink->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"message\":\"Can not extract record time: "), std::string::npos) << lines[0];
  }
}

TEST(Parse, ReportsAFileThatCannotBeRead) {
  for (const std::string& path :
       {std::string("records/does-not-exist.xml"), std::filesystem::temp_directory_path().string()}) {
    SCOPED_TRACE(path);
    const auto got = xml::Parse(path);
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().text().find(path), std::string::npos) << got.error().text();
  }
}

TEST(Parse, ReadsWholeFiles) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zolt_xml_parse_test";
  std::filesystem::create_directories(dir);
  const std::string valid = xmltest::ValidDoc();
  std::string utf16;
  for (char c : valid) utf16 += std::string{c, '\0'};
  struct Case {
    const char* name;
    std::string content;
    bool ok;
  };
  const Case cases[] = {
      {"valid.xml", valid, true},
      {"trailing.xml", valid + "\xFF trailing bytes are never looked at", true},
      {"empty.xml", "", false},
      {"utf16.xml", utf16, false},
      {"truncated.xml", valid.substr(0, valid.size() / 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = dir / c.name;
    std::ofstream(path, std::ios::binary) << c.content;
    const auto got = xml::Parse(path.string());
    ASSERT_EQ(got.has_value(), c.ok) << (got ? "" : got.error().text());
    if (c.ok) {
      EXPECT_EQ(got->Metadata.PatientName, "Jane Doe");
      EXPECT_EQ(got->Signal.V6, std::vector<double>{0.12});
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

// The decoder hands the text of digits elements to the digits reader itself instead of through Expat.
// That must never change a result: every document decodes to the same values, or fails with the same
// message, as when Expat reads every byte.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "xml/aecg_generator.hpp"
#include "xml/ecg_decoder.hpp"
#include "xml/reader_fixture.hpp"

namespace {

using xmltest::Doc;
using xmltest::Patient;
using xmltest::Series;
using xmltest::Time;

void ExpectSameDecoding(const std::string& content) {
  const auto fast = xml::decodeEcg(content);
  const auto plain = xml::decodeEcgByExpatAlone(content);
  ASSERT_EQ(fast.has_value(), plain.has_value()) << (fast ? plain.error().text() : fast.error().text());
  if (!plain) {
    EXPECT_EQ(fast.error().text(), plain.error().text());
    return;
  }
  EXPECT_EQ(fast->PatientName, plain->PatientName);
  EXPECT_EQ(fast->TimeValue, plain->TimeValue);
  ASSERT_EQ(fast->Leads.size(), plain->Leads.size());
  for (std::size_t i = 0; i < plain->Leads.size(); ++i) {
    const xml::EcgLead& a = fast->Leads[i];
    const xml::EcgLead& b = plain->Leads[i];
    EXPECT_EQ(a.Code, b.Code) << i;
    ASSERT_EQ(a.Error.has_value(), b.Error.has_value()) << i;
    if (b.Error) {
      EXPECT_EQ(a.Error->text(), b.Error->text()) << i;
    }
    ASSERT_EQ(a.Samples.size(), b.Samples.size()) << i;
    for (std::size_t k = 0; k < b.Samples.size(); ++k) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(a.Samples[k]), std::bit_cast<std::uint64_t>(b.Samples[k]))
          << i << "/" << k;
    }
  }
}

std::string LeadWith(std::string_view code, std::string_view value) {
  return "<component><sequence><code code=\"" + std::string(code) + "\"/>" + std::string(value) +
         "</sequence></component>";
}

// A valid document whose lead I has `value` (the whole value element, or elements) instead.
std::string DocWithLeadI(std::string_view value) {
  std::string leads = LeadWith("MDC_ECG_LEAD_I", value);
  const std::vector<std::string>& codes = xmltest::TwelveLeadCodes();
  for (std::size_t i = 1; i < codes.size(); ++i) leads += xmltest::Lead(codes[i], "1 -2 3");
  return Doc(Time("20240305140709") + Patient("<name>Jane Doe</name>") + Series(leads));
}

TEST(DecoderEquivalence, DigitsTextsOfEveryForm) {
  const std::string longRun = [] {
    std::string s;
    for (int i = 0; i < 400; ++i) s += std::to_string((i * 7919) % 4001 - 2000) + " ";
    return s;
  }();
  const std::vector<std::string> values{
      R"(<value><scale value="5"/><digits>1 -2 3</digits></value>)",
      "<value><scale value=\"5\"/><digits>" + longRun + "7</digits></value>",
      "<value><scale value=\"5\"/><digits>" + longRun + "x " + longRun + "</digits></value>",
      "<value><scale value=\"1e300\"/><digits>" + longRun + "1e300</digits></value>",
      // The scale comes after the digits, or changes after them.
      R"(<value><digits>10 -20 35</digits><scale value="4.88"/></value>)",
      R"(<value><scale value="5"/><digits>10 -20 35</digits></value><value><scale value="2.5"/></value>)",
      // Two digits elements: the later one counts.
      R"(<value><scale value="5"/><digits>1 2</digits><digits>3 4 5</digits></value>)",
      R"(<value><scale value="5"/><digits>1 2</digits></value><value><digits>)" + longRun + "9</digits></value>",
      // Text Expat must turn into other bytes, or refuse.
      R"(<value><scale value="5"/><digits>1 &#50; 3</digits></value>)",
      R"(<value><scale value="5"/><digits>1 &amp; 3</digits></value>)",
      "<value><scale value=\"5\"/><digits>1 2\r\n3</digits></value>",
      "<value><scale value=\"5\"/><digits>1\t2</digits></value>",
      "<value><scale value=\"5\"/><digits>1 \xC3\xA9 2</digits></value>",
      "<value><scale value=\"5\"/><digits>1 \xFF 2</digits></value>",
      "<value><scale value=\"5\"/><digits>1 2 ]]> 3</digits></value>",
      "<value><scale value=\"5\"/><digits><![CDATA[1 2 3]]></digits></value>",
      "<value><scale value=\"5\"/><digits>1 <![CDATA[2]]> 3</digits></value>",
      // Text around a child element or a comment: only the element's own text counts.
      R"(<value><scale value="5"/><digits>1 2<b>9 9</b> 3</digits></value>)",
      R"(<value><scale value="5"/><digits>1 2<!-- 9 --> 3</digits></value>)",
      R"(<value><scale value="5"/><digits><b/>1 2 3</digits></value>)",
      // No text at all.
      R"(<value><scale value="5"/><digits></digits></value>)",
      R"(<value><scale value="5"/><digits/></value>)",
      R"(<value><scale value="5"/></value>)",
      // Start tags that are not plain.
      R"(<value><scale value="5"/><digits a=">">1 2 3</digits></value>)",
      R"(<value><scale value="5"/><digits  >1 2 3</digits  ></value>)",
      R"(<value><scale value="5"/><v:digits xmlns:v="urn:hl7-org:v3">1 2 3</v:digits></value>)",
      R"(<value><scale value="5"/><digitsX>1 2 3</digitsX><digits>4</digits></value>)",
      R"(<value note="digits>"><!-- <digits> --><scale value="5"/><digits>1 2 3</digits></value>)",
      // Spaces: leading, trailing, doubled, only.
      R"(<value><scale value="5"/><digits>  1 2 3  </digits></value>)",
      R"(<value><scale value="5"/><digits>1  2</digits></value>)",
      R"(<value><scale value="5"/><digits>   </digits></value>)",
      R"(<value><scale value="5"/><digits>-0 +0 -7 +7 0.5 -.5e1 1e-400</digits></value>)",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value.substr(0, 200));
    ExpectSameDecoding(DocWithLeadI(value));
  }
}

TEST(DecoderEquivalence, DocumentsEndingInsideDigitsOrAfterTheRoot) {
  const std::string doc = xmltest::GenerateAecg({.samples = 50}).xml;
  for (const std::string_view cut : {"<digits>", "</digits>", "</AnnotatedECG>"}) {
    const std::size_t at = doc.rfind(cut);
    ASSERT_NE(at, std::string::npos);
    for (std::size_t extra : {std::size_t{0}, cut.size(), cut.size() + 3}) {
      ExpectSameDecoding(doc.substr(0, at + extra));
    }
  }
  ExpectSameDecoding(doc + "<digits>1 2 3</digits> trailing");
}

// Each cut that opens no digits element can leave Expat inside an unfinished token (here a comment)
// that it reads again from its start; made at every cut, that takes about a minute for this file.
TEST(DecoderEquivalence, ManyCutsThatOpenNoDigitsElement) {
  std::string comment = "<!-- ";
  for (int i = 0; i < 100000; ++i) comment += "digits> ";
  comment += "-->";
  ExpectSameDecoding(DocWithLeadI("<value>" + comment + R"(<scale value="5"/><digits>1 2</digits></value>)"));
}

TEST(DecoderEquivalence, GeneratedFilesOfManyShapes) {
  for (const char* scale : {"5", "4.88", " 2.5 ", "", "x"}) {
    for (std::size_t samples : {0u, 1u, 17u, 5000u}) {
      SCOPED_TRACE(std::string(scale) + " / " + std::to_string(samples));
      ExpectSameDecoding(xmltest::GenerateAecg({.samples = samples, .scale = scale}).xml);
    }
  }
}

// Random damage to a small file: single bytes changed, and pieces of markup and digits put in.
TEST(DecoderEquivalence, DamagedFiles) {
  const std::string doc = xmltest::GenerateAecg({.samples = 40}).xml;
  const std::vector<std::string> pieces{"<",        ">",      "&",         "/",       " ",       "-",
                                        "+",        "9",      "x",         "\r",      "\n",      "\xC3",
                                        "\xFF",     "digits", "<digits>",  "</digits>", "&#50;", "<x/>",
                                        "<!--c-->", "]]>",    "<![CDATA[9]]>", "  ",    "\"",      "'"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string damaged = doc;
    const int changes = std::uniform_int_distribution<int>(1, 3)(rng);
    for (int c = 0; c < changes; ++c) {
      const std::size_t at = std::uniform_int_distribution<std::size_t>(0, damaged.size() - 1)(rng);
      const std::string& piece = pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
      if (round % 2) {
        damaged.replace(at, 1, piece);
      } else {
        damaged.insert(at, piece);
      }
    }
    SCOPED_TRACE(round);
    ExpectSameDecoding(damaged);
    if (HasFatalFailure()) return;
  }
}

}  // namespace

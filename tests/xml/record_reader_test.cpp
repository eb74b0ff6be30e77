// The reader on whole documents: what becomes of the record, which error comes back, what is logged.
#include "xml/record_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "xml/aecg_generator.hpp"
#include "xml/reader_fixture.hpp"

namespace {

using namespace std::chrono;
using xmltest::Doc;
using xmltest::Lead;
using xmltest::Patient;
using xmltest::Series;
using xmltest::Time;

// Pointers to the twelve Signal members in TwelveLeadCodes order, so that index i pairs a code
// with the member the reader should fill for it.
constexpr std::array<dto::Lead dto::Signal::*, 12> kMembers{
    &dto::Signal::I,   &dto::Signal::II,  &dto::Signal::III, &dto::Signal::AVR,
    &dto::Signal::AVL, &dto::Signal::AVF, &dto::Signal::V1,  &dto::Signal::V2,
    &dto::Signal::V3,  &dto::Signal::V4,  &dto::Signal::V5,  &dto::Signal::V6};

const std::vector<std::string>& Codes() { return xmltest::TwelveLeadCodes(); }

// Reads `doc`, expecting success and no log line.
dto::Record ReadOk(const std::string& doc) {
  // A fresh CapturedLog per read keeps one document's lines out of the next check.
  xmltest::CapturedLog captured;
  auto got = xml::readRecord(doc, captured.log);
  EXPECT_TRUE(got) << got.error().text();
  // A successful read must be silent: any log line fails the test.
  EXPECT_TRUE(captured.sink->Lines().empty());
  // An empty Record on failure lets the caller's later checks run and report instead of
  // dereferencing an error.
  return got ? *got : dto::Record{};
}

// Reads `doc`, expecting failure; gives the error text and the log lines.
struct Failure {
  std::string error;
  std::vector<std::string> lines;
};
Failure ReadFail(const std::string& doc) {
  xmltest::CapturedLog captured;
  auto got = xml::readRecord(doc, captured.log);
  EXPECT_FALSE(got);
  // The error text is empty when the read unexpectedly succeeded; EXPECT_FALSE above has already
  // reported that.
  return {got ? "" : got.error().text(), captured.sink->Lines()};
}

// Exactly one error line, carrying the component, the file and `prefix` + the returned error.
void ExpectLogged(const Failure& f, const std::string& prefix) {
  ASSERT_EQ(f.lines.size(), 1u);
  const std::string& line = f.lines[0];
  EXPECT_NE(line.find(R"("level":"error")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("component":"xml_parser")"), std::string::npos) << line;
  EXPECT_NE(line.find(R"("file":"records/t.xml")"), std::string::npos) << line;
  // Matching from the opening quote of the message value requires the prefix to start the message,
  // not merely to appear in it.
  EXPECT_NE(line.find("\"message\":\"" + prefix), std::string::npos) << line;
  // The log line puts the prefix before the returned error, so the same failure reads differently
  // in the two places.
  EXPECT_FALSE(f.error.starts_with(prefix)) << "the prefix belongs in the log only: " << f.error;
}

// Turns a braced list into a vector<double> to compare with a lead; Hundredths({0.12}) is the lead
// of digits 12 at scale 10, since 12 * 10 / 10 = 12 rounds to 12 and 12 / 100 = 0.12.
std::vector<double> Hundredths(std::initializer_list<double> values) { return values; }

TEST(ReadRecord, GeneratedFileRoundTrips) {
  xmltest::AecgOptions options;
  options.samples = 700;
  options.patientName = "Doe^Jane";
  const auto generated = xmltest::GenerateAecg(options);
  const dto::Record record = ReadOk(generated.xml);

  EXPECT_EQ(record.Metadata.PatientName, "Doe^Jane");
  // The record time is taken from the high value of effectiveTime, not from the low value written
  // before it.
  EXPECT_EQ(record.Metadata.RecordTime.utc, sys_days{2024y / 3 / 5} + 14h + 7min + 9s);
  EXPECT_EQ(record.Metadata.RecordTime.offsetSeconds, 0);
  // readRecord is given only the document text, so FileName and ModificationTime stay at their
  // empty values.
  EXPECT_EQ(record.Metadata.FileName, "");
  EXPECT_TRUE(record.Metadata.ModificationTime.IsZero());
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(Codes()[i]);
    const dto::Lead& lead = record.Signal.*kMembers[i];
    ASSERT_TRUE(lead.has_value());
    ASSERT_EQ(lead->size(), 700u);
    for (std::size_t k = 0; k < 700; ++k) {
      // Each expected sample is the written digit times the scale of 5, divided by 10, rounded and
      // divided by 100; digit 123 gives 0.62.
      ASSERT_EQ((*lead)[k], std::round(generated.digits[i][k] * 5.0 / 10) / 100) << k;
    }
  }
}

TEST(ReadRecord, LeadsInAnyOrderGoToTheMemberTheirCodeNames) {
  std::string leads = Lead("TIME_ABSOLUTE", "0 1 2");
  for (int i = 11; i >= 0; --i) leads += Lead(Codes()[i], std::to_string(i + 1));
  const dto::Record record = ReadOk(Doc(Time("20240305140709") + Series(leads)));
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(Codes()[i]);
    // Lead i holds the single digit i+1 at scale 10, so it reads back as (i+1)/100.
    EXPECT_EQ(record.Signal.*kMembers[i], Hundredths({(i + 1) / 100.0}));
  }
}

TEST(ReadRecord, CountsExactlyTwelveRecognisedSequences) {
  std::string elevenAndLowerAvr;
  std::string repeatedAndMissing;  // II twice, V6 missing
  for (std::size_t i = 0; i < 12; ++i) {
    // Index 3 is AVR; writing it as aVR leaves only eleven recognised codes.
    elevenAndLowerAvr += Lead(i == 3 ? "MDC_ECG_LEAD_aVR" : Codes()[i], "1");
    if (i < 11) repeatedAndMissing += Lead(Codes()[i], std::to_string(i + 1));
  }
  // The later II sequence replaces the earlier one, so II reads 0.99.
  repeatedAndMissing += Lead("MDC_ECG_LEAD_II", "99");

  struct Case {
    const char* name;
    std::string body;
  };
  // Recognised sequences are counted with duplicates, and exactly twelve are needed: these bodies
  // give 24, 24 across two series, 13, 11, 11 and 0, while repeatedAndMissing below gives twelve
  // and is read.
  const std::vector<Case> failing{
      {"twelve leads twice in one set", Series(xmltest::TwelveLeads() + xmltest::TwelveLeads())},
      {"two series", Series(xmltest::TwelveLeads()) + Series(xmltest::TwelveLeads())},
      {"thirteen: one lead repeated", Series(xmltest::TwelveLeads() + Lead("MDC_ECG_LEAD_V1", "1"))},
      {"lower-case aVR is not recognised", Series(elevenAndLowerAvr)},
      {"code with a trailing space", Series(elevenAndLowerAvr + Lead("MDC_ECG_LEAD_AVR ", "1"))},
      {"no leads at all", ""},
      {"leads outside the sequence set path",
       "<component><series><sequenceSet>" + xmltest::TwelveLeads() + "</sequenceSet></series></component>"},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.name);
    const Failure f = ReadFail(Doc(Time("20240305140709") + c.body));
    EXPECT_EQ(f.error, "XML file must contain 12 leads");
    // A wrong lead count is returned without a log line, unlike the failures in FailureRows.
    EXPECT_TRUE(f.lines.empty());
  }

  const dto::Record record = ReadOk(Doc(Time("20240305140709") + Series(repeatedAndMissing)));
  EXPECT_EQ(record.Signal.II, Hundredths({0.99}));
  // V6 stays empty, since twelve sequences were counted but none of them was V6.
  EXPECT_EQ(record.Signal.V6, std::nullopt);
  EXPECT_EQ(record.Signal.V5, Hundredths({0.11}));

  // Other codes, a derived series and extra leads are passed over.
  const dto::Record extras = ReadOk(Doc(
      Time("20240305140709") +
      Series(Lead("TIME_ABSOLUTE", "x y") + xmltest::TwelveLeads() + Lead("MDC_ECG_LEAD_V7", "bad  digits")) +
      "<component><series><derivation><derivedSeries><component><sequenceSet>" + xmltest::TwelveLeads() +
      "</sequenceSet></component></derivedSeries></derivation></series></component>"));
  // V6 is 0.12 from the sequence set, so neither the derived series' copy nor the V7 sequence with
  // bad digits changed it or failed the read.
  EXPECT_EQ(extras.Signal.V6, Hundredths({0.12}));
}

TEST(ReadRecord, MatchesLocalNamesInAnyNamespaceCaseSensitively) {
  const std::string body =
      Time("20240305140709") + Patient("<name>N</name>") + Series(xmltest::TwelveLeads());
  struct Case {
    const char* name;
    std::string doc;
  };
  std::string prefixed = body;
  // Every element in the h: prefix.
  for (std::size_t pos = 0; (pos = prefixed.find('<', pos)) != std::string::npos; pos += 2) {
    prefixed.insert(prefixed[pos + 1] == '/' ? pos + 2 : pos + 1, "h:");
  }
  const std::vector<Case> cases{
      {"default namespace", Doc(body)},
      {"no namespace", std::string(xmltest::kDecl) + "<AnnotatedECG>" + body + "</AnnotatedECG>"},
      {"prefixed everywhere", "<h:AnnotatedECG xmlns:h=\"urn:hl7-org:v3\">" + prefixed + "</h:AnnotatedECG>"},
      {"another namespace and root name",
       "<x:Other xmlns:x=\"urn:example:other\" xmlns=\"urn:a\">" + body + "</x:Other>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dto::Record record = ReadOk(c.doc);
    EXPECT_EQ(record.Metadata.PatientName, "N");
    EXPECT_EQ(record.Signal.I, Hundredths({0.01}));
  }

  // Changing only the case of effectiveTime hides the time from the reader, so the read fails with
  // an error that mentions time.
  std::string upper = body;
  upper.replace(upper.find("<effectiveTime>"), 15, "<EffectiveTime>");
  upper.replace(upper.find("</effectiveTime>"), 16, "</EffectiveTime>");
  EXPECT_TRUE(ReadFail(Doc(upper)).error.find("time") != std::string::npos);
}

TEST(ReadRecord, PatientNameIsTheElementsOwnTextUntrimmed) {
  struct Case {
    const char* name;
    std::string element;
    std::string expected;
  };
  // Only text directly inside name counts: in the children case the spaces before, between and
  // after given and family remain, giving three spaces.
  const std::vector<Case> cases{
      {"surrounding white space kept", "<name>\n  Jane Doe \t</name>", "\n  Jane Doe \t"},
      {"CR LF read as LF", "<name>\r\nABC</name>", "\nABC"},
      {"entities and character references", "<name>A&amp;B &#233;&#x4E2D;&lt;</name>",
       "A&B \xC3\xA9\xE4\xB8\xAD<"},
      {"CDATA is text", "<name>a<![CDATA[<b>]]>c</name>", "a<b>c"},
      {"text of children left out", "<name> <given>Jane</given> <family>Doe</family> </name>", "   "},
      {"comments left out", "<name>Ja<!-- x -->ne</name>", "Jane"},
      {"later name overwrites", "<name>First</name><name>Second</name>", "Second"},
      {"later empty name overwrites", "<name>First</name><name/>", ""},
      {"no name element", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const dto::Record record =
        ReadOk(Doc(Time("20240305140709") + Patient(c.element) + Series(xmltest::TwelveLeads())));
    EXPECT_EQ(record.Metadata.PatientName, c.expected);
  }
}

TEST(ReadRecord, LaterMatchesOverwriteOnlyWhatTheyCarry) {
  // A second high without a value keeps the first one; a second code or digits element replaces.
  std::string leads = xmltest::TwelveLeads();
  leads.replace(leads.find("<digits>1</digits>"), 18, "<digits>1</digits><digits>7</digits>");
  leads.replace(leads.find("<code code=\"MDC_ECG_LEAD_II\"/>"), 29,
                "<code code=\"MDC_ECG_LEAD_II\"/><code/><code code=\"MDC_ECG_LEAD_II\"/>");
  const std::string times =
      "<effectiveTime><high value=\"20240305140709\"/><high inclusive=\"false\"/></effectiveTime>";
  const dto::Record record = ReadOk(Doc(times + Series(leads)));
  // The second high has no value attribute, so the first high's time stands.
  EXPECT_EQ(record.Metadata.RecordTime.utc, sys_days{2024y / 3 / 5} + 14h + 7min + 9s);
  EXPECT_EQ(record.Signal.I, Hundredths({0.07}));
  EXPECT_EQ(record.Signal.II, Hundredths({0.02}));

  // Here an earlier high with a value is replaced by the later one from Time().
  const dto::Record later = ReadOk(Doc("<effectiveTime><high value=\"20000101000000\"/></effectiveTime>" +
                                       Time("20240305140709") + Series(leads)));
  EXPECT_EQ(later.Metadata.RecordTime.utc, sys_days{2024y / 3 / 5} + 14h + 7min + 9s);
}

TEST(ReadRecord, ScaleForms) {
  struct Case {
    const char* name;
    std::string scale;
    std::vector<double> samples;  // of digits "123 -123"
  };
  // A missing or empty scale counts as 0, so digit 123 reads as 0 and -123 as negative zero.
  const std::vector<Case> cases{
      {"plain", R"(<scale value="5" unit="uV"/>)", {0.62, -0.62}},
      {"white space trimmed", "<scale value=\" 5&#9;&#10;\"/>", {0.62, -0.62}},
      {"exponent", R"(<scale value="5E0"/>)", {0.62, -0.62}},
      {"empty gives 0", R"(<scale value=""/>)", {0, -0.0}},
      {"no value attribute gives 0", R"(<scale unit="uV"/>)", {0, -0.0}},
      {"no scale element gives 0", "", {0, -0.0}},
      {"later scale overwrites", R"(<scale value="1"/><scale value="5"/>)", {0.62, -0.62}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string leads = Lead(Codes()[0], "123 -123", c.scale);
    for (std::size_t i = 1; i < 12; ++i) leads += Lead(Codes()[i], "1");
    const dto::Record record = ReadOk(Doc(Time("20240305140709") + Series(leads)));
    ASSERT_TRUE(record.Signal.I);
    ASSERT_EQ(record.Signal.I->size(), 2u);
    EXPECT_EQ(*record.Signal.I, c.samples);
    // EXPECT_EQ treats -0.0 and 0 as equal, so the sign of the second sample is checked
    // separately.
    EXPECT_EQ(std::signbit((*record.Signal.I)[1]), std::signbit(c.samples[1]));
  }
}

TEST(ReadRecord, FailureRows) {
  std::string invalidUtf8 =
      Doc(Time("20240305140709") + Patient("<name>J\xE9r\xF4me</name>") + Series(xmltest::TwelveLeads()));
  const std::string valid = xmltest::ValidDoc();
  std::string utf16Le;
  // Each byte of the UTF-8 document becomes two bytes, which is UTF-16 only because the valid
  // document is ASCII; the big-endian copy starts with FE FF.
  std::string utf16Be = "\xFE\xFF";
  for (char c : valid) {
    utf16Le += std::string{c, '\0'};
    utf16Be += std::string{'\0', c};
  }
  // A bad scale fails the read as a parse error even in a TIME_ABSOLUTE sequence whose digits are
  // never used.
  std::string badScaleElsewhere =
      Series(Lead("TIME_ABSOLUTE", "0", R"(<scale value="x"/>)") + xmltest::TwelveLeads());

  struct Case {
    const char* name;
    std::string doc;
    std::string prefix;  // of the log line
  };
  // Scale errors are parse errors, reported before time errors; several bodies therefore carry no
  // time, and the digit cases fail as signal errors even with fewer than twelve leads.
  const std::vector<Case> cases{
      {"empty file", "", "Can not parse XML: "},
      {"only white space", "  \n", "Can not parse XML: "},
      {"not closed", valid.substr(0, valid.size() - 10), "Can not parse XML: "},
      {"mismatched tag", Doc("<effectiveTime></effectivetime>"), "Can not parse XML: "},
      {"ISO-8859-1 declared",
       Doc(Time("20240305140709") + Series(xmltest::TwelveLeads()),
           R"(<?xml version="1.0" encoding="ISO-8859-1"?>)"),
       "Can not parse XML: "},
      {"UTF-16 declared", Doc("", R"(<?xml version="1.0" encoding="UTF-16"?>)"), "Can not parse XML: "},
      {"version 1.1", Doc("", R"(<?xml version="1.1" encoding="UTF-8"?>)"), "Can not parse XML: "},
      {"bytes that are not UTF-8", invalidUtf8, "Can not parse XML: "},
      {"UTF-16LE without a byte order mark", utf16Le, "Can not parse XML: "},
      {"UTF-16BE with a byte order mark", utf16Be, "Can not parse XML: "},
      {"UTF-16LE with a byte order mark", "\xFF\xFE" + utf16Le, "Can not parse XML: "},
      {"unbound prefix", Doc("<h:effectiveTime/>"), "Can not parse XML: "},
      {"scale not a number", Series(Lead(Codes()[0], "1", R"(<scale value="5 uV"/>)")),
       "Can not parse XML: "},
      {"scale only white space", Series(Lead(Codes()[0], "1", R"(<scale value=" "/>)")),
       "Can not parse XML: "},
      {"scale infinite", Series(Lead(Codes()[0], "1", R"(<scale value="Inf"/>)")), "Can not parse XML: "},
      {"scale bad in a sequence that is skipped", badScaleElsewhere, "Can not parse XML: "},
      {"no high time", Series(xmltest::TwelveLeads()), "Can not extract record time: "},
      {"time with zone offset", Time("20240305140709+0600") + Series(xmltest::TwelveLeads()),
       "Can not extract record time: "},
      {"time without seconds", Time("202403051407") + Series(xmltest::TwelveLeads()),
       "Can not extract record time: "},
      {"two spaces in digits",
       Time("20240305140709") + Series(Lead(Codes()[0], "1  2") + xmltest::TwelveLeads()),
       "Can not extract signal: "},
      {"digits over lines", Time("20240305140709") + Series(Lead(Codes()[0], "1\n2")),
       "Can not extract signal: "},
      {"digits split by tabs", Time("20240305140709") + Series(Lead(Codes()[0], "1\t2")),
       "Can not extract signal: "},
      {"empty digits", Time("20240305140709") + Series(Lead(Codes()[0], "")), "Can not extract signal: "},
      {"NaN in digits", Time("20240305140709") + Series(Lead(Codes()[0], "1 NaN")),
       "Can not extract signal: "},
      {"infinity in digits", Time("20240305140709") + Series(Lead(Codes()[0], "-inf")),
       "Can not extract signal: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bodies that begin with '<' but not with an XML declaration are wrapped in Doc; whole
    // documents and texts that do not start with '<' pass unchanged.
    const std::string doc =
        c.doc.empty() || c.doc[0] != '<' || c.doc.starts_with("<?xml") ? c.doc : Doc(c.doc);
    ExpectLogged(ReadFail(doc), c.prefix);
  }
}

TEST(ReadRecord, FirstFailureInOrderWins) {
  // A bad time is reported before bad digits; bad digits before a wrong lead count.
  const Failure time = ReadFail(Doc(Time("2024") + Series(Lead(Codes()[0], "x"))));
  ExpectLogged(time, "Can not extract record time: ");
  const Failure digits = ReadFail(Doc(Time("20240305140709") + Series(Lead(Codes()[0], "x"))));
  ExpectLogged(digits, "Can not extract signal: ");
  // The signal error quotes the offending token.
  EXPECT_NE(digits.error.find("\"x\""), std::string::npos) << digits.error;
  // A failing sequence counts even when a later one of the same code would replace it.
  ExpectLogged(ReadFail(Doc(Time("20240305140709") + Series(Lead(Codes()[0], "x") + xmltest::TwelveLeads()))),
               "Can not extract signal: ");
}

TEST(ReadRecord, StopsAtTheEndOfTheRoot) {
  const std::string valid = xmltest::ValidDoc();
  struct Case {
    const char* name;
    std::string tail;
  };
  const std::vector<Case> cases{
      {"garbage", "garbage & < \xFF\xFE"},
      {"a second root", "<AnnotatedECG><effectiveTime><high value=\"x\"/></effectiveTime></AnnotatedECG>"},
      {"an unclosed comment", "<!-- "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever follows the end of the root, even bytes that are not UTF-8 or a second root with a
    // bad time, neither fails the read nor logs a line.
    EXPECT_EQ(ReadOk(valid + c.tail).Metadata.PatientName, "Jane Doe");
  }
}

TEST(ReadRecord, AcceptsDeclarationForms) {
  const std::string body = Time("20240305140709") + Series(xmltest::TwelveLeads());
  // No declaration at all, a version alone, spaced attributes with lower-case utf-8, and a byte
  // order mark with single quotes and standalone must all be accepted.
  for (const char* decl : {"", R"(<?xml version="1.0"?>)", R"(<?xml version = "1.0" encoding = "utf-8"?>)",
                           "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8' standalone='yes'?>"}) {
    SCOPED_TRACE(decl);
    EXPECT_TRUE(ReadOk(Doc(body, decl)).Signal.V6);
  }
}

TEST(ReadRecord, EntityExpansionAttackFailsCleanly) {
  // Twelve levels of ten references each make &a12; stand for 10^12 copies of a 30-byte string;
  // the read must fail as a parse error and log it.
  std::string dtd = "<!DOCTYPE AnnotatedECG [<!ENTITY a0 \"lollollollollollollollollollol\">";
  for (int i = 1; i <= 12; ++i) {
    dtd += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) dtd += "&a" + std::to_string(i - 1) + ";";
    dtd += "\">";
  }
  dtd += "]>";
  const std::string doc = std::string(xmltest::kDecl) + dtd + "<AnnotatedECG>" + Time("20240305140709") +
                          Patient("<name>&a12;</name>") + Series(xmltest::TwelveLeads()) + "</AnnotatedECG>";
  const Failure f = ReadFail(doc);
  ExpectLogged(f, "Can not parse XML: ");
}

TEST(ReadRecord, InternalEntitiesResolveAndExternalOnesAreNeverLoaded) {
  const std::string doc =
      std::string(xmltest::kDecl) +
      "<!DOCTYPE AnnotatedECG [<!ENTITY who \"Jane\"><!ENTITY ext SYSTEM \"/etc/hostname\">"
      "<!ENTITY % p SYSTEM \"/etc/hostname\">%p;]><AnnotatedECG>" +
      Time("20240305140709") + Patient("<name>&who;[&ext;]</name>") + Series(xmltest::TwelveLeads()) +
      "</AnnotatedECG>";
  // &who; expands to Jane, while the external general entity adds nothing and the external
  // parameter entity is not read, so the brackets end up empty.
  EXPECT_EQ(ReadOk(doc).Metadata.PatientName, "Jane[]");
}

}  // namespace

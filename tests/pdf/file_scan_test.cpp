// The file scan: line splitting, inflation, the cross-reference walk and the choice of stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/pdf_internal.hpp"
#include "pdf/pdf_parser.hpp"
#include "pdf_fixture.hpp"

namespace {

using pdf::detail::kInflateInputEnded;
using namespace pdf_fixture;

// Copies each view from readStrings into an owned string, because the views point into `data` and
// only owned strings compare directly against the expected vectors.
std::vector<std::string> linesOf(std::string_view data) {
  std::vector<std::string> out;
  for (std::string_view l : pdf::detail::readStrings(data)) out.emplace_back(l);
  return out;
}

TEST(ReadStrings, SplitsAtLineFeedsAndDropsOneCarriageReturn) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  };
  // A CR is dropped only when it stands directly before the LF, and only one of them: "a\r\r\n"
  // keeps "a\r". A final CR with no LF after it is still dropped.
  const std::vector<Case> cases = {
      {"CR LF", "a\r\nb", {"a", "b"}},
      {"empty line", "a\n\n", {"a", ""}},
      {"final LF adds no line", "a\n", {"a"}},
      {"no LF", "a", {"a"}},
      {"empty input", "", {}},
      {"lone LF", "\n", {""}},
      {"final CR without LF", "a\r", {"a"}},
      {"only one CR goes", "a\r\r\nb", {"a\r", "b"}},
      {"CR inside a line stays", "a\rb\n", {"a\rb"}},
  };
  // SCOPED_TRACE adds the case name to any failure inside the loop, so a failing row can be told
  // apart from the others.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linesOf(c.input), c.lines);
  }
}

TEST(ReadStrings, StopsAtTheFirstLineLongerThan65535Bytes) {
  const std::string longest(65535, 'x');
  // A line of exactly 65535 bytes is still accepted, both before an LF and at the end of the
  // input.
  EXPECT_EQ(linesOf("a\n" + longest + "\nb\n"), (std::vector<std::string>{"a", longest, "b"}));
  EXPECT_EQ(linesOf("a\n" + longest), (std::vector<std::string>{"a", longest}));
  // The CR counts: it stands in front of the line feed.
  EXPECT_EQ(linesOf("a\n" + longest + "\r\nb\n"), (std::vector<std::string>{"a"}));
  // At 65536 bytes the split stops: the lines already read stay, and every later line is lost.
  EXPECT_EQ(linesOf("a\n" + longest + "x\nb\n"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(linesOf("a\n" + longest + "x"), (std::vector<std::string>{"a"}));
}

TEST(Decompress, InflatesRawDeflateAndKeepsOutputOfACutStream) {
  std::string text;
  // 5000 lines of at least six bytes each give an input of tens of kilobytes, so cutting the
  // compressed form in half leaves a large decodable prefix.
  for (int i = 0; i < 5000; ++i) text += std::to_string(i * 7919 % 10007) + " " + std::to_string(i) + " l\n";
  const std::string zlibData = zlibCompress(text);
  // Dropping the first two bytes leaves raw deflate data, the form decompress takes.
  const std::string_view raw = std::string_view(zlibData).substr(2);  // the reader skips the zlib header

  std::string out;
  ASSERT_TRUE(pdf::detail::decompress(raw, out));
  EXPECT_EQ(out, text);

  // The checksum and anything after the final block are never read.
  ASSERT_TRUE(pdf::detail::decompress(std::string(raw) + "\r\ngarbage", out));
  EXPECT_EQ(out, text);

  // Half the data fails with kInflateInputEnded, but `out` keeps what was decoded; the next two
  // checks require more than a quarter of the text and an exact prefix of it.
  auto cut = pdf::detail::decompress(raw.substr(0, raw.size() / 2), out);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().text(), kInflateInputEnded);
  EXPECT_GT(out.size(), text.size() / 4);
  EXPECT_EQ(out, text.substr(0, out.size()));

  // `out` still holds the prefix from the cut stream here; after this call it must be empty, so
  // decompress does not append to earlier contents.
  auto empty = pdf::detail::decompress("", out);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), kInflateInputEnded);
  EXPECT_TRUE(out.empty());

  // Block type 3 does not exist.
  auto corrupt = pdf::detail::decompress("\xff\xff\xff\xff", out);
  ASSERT_FALSE(corrupt);
  EXPECT_NE(corrupt.error().text(), kInflateInputEnded);
  // rfind with position 0 matches only at the start, so this checks the message prefix and allows
  // any zlib detail after it.
  EXPECT_EQ(corrupt.error().text().rfind("corrupt deflate data: ", 0), 0u) << corrupt.error().text();
}

// The minimal drawing's lead I, as every successful parse of it must give.
void expectMinimalRecord(const common::Result<dto::Record>& r) {
  // ASSERT in a void helper returns only from the helper, so the caller's test goes on but the
  // failure is still recorded.
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->Metadata.PatientName, "ROE");
  ASSERT_TRUE(r->Signal.I.has_value());
  EXPECT_EQ(*r->Signal.I, withMidpoints({0, 1, 0}));
  ASSERT_TRUE(r->Signal.V6.has_value());
  // V6 is waveform 11, drawn 1.1 units above a pulse of height 10: 1.1 × 100 / 10 = 11 hundredths,
  // so it reads 0.11 and then 1.11 on the peak.
  EXPECT_EQ(*r->Signal.V6, withMidpoints({0.11, 1.11, 0.11}));
}

TEST(Parse, ReadsAHandMadeReportFromDisk) {
  // The catalog and producer objects have no stream, so the drawing is the only candidate.
  TempFile file(assemble({"<< /Type /Catalog >>", flateObject(minimalDrawing()), "<< /Producer (x) >>"}));
  expectMinimalRecord(pdf::Parse(file.path()));
}

TEST(Parse, FailsWithTheSystemErrorWhenTheFileCannotBeOpened) {
  auto r = pdf::Parse("/nonexistent-dir/report.pdf");
  ASSERT_FALSE(r);
  // Only the system's message text is checked, so the test holds whatever wording the reader puts
  // around it.
  EXPECT_NE(r.error().text().find("No such file or directory"), std::string::npos) << r.error().text();
}

TEST(Parse, EndOfFileMarkerMustBeTheLastLine) {
  const std::string body = assemble({flateObject(minimalDrawing())});
  // assemble ends in "%%EOF\r\n", so removing two bytes leaves the marker as the last bytes.
  const std::string withoutEnding = body.substr(0, body.size() - 2);  // ends in "%%EOF"
  struct Case {
    const char* name;
    std::string file;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"CR LF", withoutEnding + "\r\n", true},
      {"LF", withoutEnding + "\n", true},
      {"nothing", withoutEnding, true},
      {"blank behind the marker", withoutEnding + " \r\n", false},
      {"empty line after it", withoutEnding + "\r\n\r\n", false},
      {"something appended", withoutEnding + "\r\nx", false},
      {"empty file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // parseFileContent takes the bytes directly, with no file to open.
    auto r = pdf::detail::parseFileContent(c.file);
    if (c.ok) {
      expectMinimalRecord(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "unexpected end of file");
    }
  }
}

TEST(Parse, AnOverlongLineHidesTheRestOfTheFile) {
  std::string file = assemble({flateObject(minimalDrawing())});
  // Splitting stops at this 65536-byte line, so the xref, startxref and %%EOF lines are never
  // seen.
  file.insert(file.find("xref"), std::string(65536, 'x') + "\n");
  auto r = pdf::detail::parseFileContent(file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "unexpected end of file");
}

TEST(Parse, StartxrefMustBeFollowedByAnInteger) {
  std::string file = assemble({flateObject(minimalDrawing())});
  // "startxref\r\n" is 9 + 2 = 11 bytes, so `at` is the first digit of the offset, which is
  // replaced up to its CR LF.
  const std::size_t at = file.find("startxref\r\n") + 11;
  file.replace(at, file.find("\r\n", at) - at, "12a");
  auto r = pdf::detail::parseFileContent(file);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "invalid integer \"12a\"");
}

TEST(Parse, TakesOnlyInUseEntriesThatSplitIntoThreeFields) {
  // Entries written with a blank before a bare line feed split into four fields and are skipped.
  auto blankLf = pdf::detail::parseFileContent(assemble({flateObject(minimalDrawing())}, " \n"));
  ASSERT_FALSE(blankLf);
  EXPECT_EQ(blankLf.error().text(), "no object stream found");
  // With a bare LF the entry line splits into exactly three fields and the file reads.
  expectMinimalRecord(pdf::detail::parseFileContent(assemble({flateObject(minimalDrawing())}, "\n")));

  // A free entry, a header and an in-use entry with leading zeros.
  const std::string object = "1 0 obj\r\n" + flateObject(minimalDrawing()) + "\r\nendobj\r\n";
  const std::string head = "%PDF-1.4\r\n";
  std::string file = head + object;
  char entry[32];
  // %010zu pads the offset to ten digits, as real entries are written; the header is 10 bytes, so
  // this entry reads 0000000010.
  std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", head.size());
  file += "xref\r\n0 2\r\n0000000000 65535 f\r\n" + std::string(entry) + "trailer\r\n<< >>\r\nstartxref\r\n" +
          std::to_string(head.size() + object.size()) + "\r\n%%EOF\r\n";
  expectMinimalRecord(pdf::detail::parseFileContent(file));
}

TEST(Parse, ReadsOnlyTheLastCrossReferenceSection) {
  // The first section lists only the catalog; an update appends a section listing the drawing.
  const std::string head = "%PDF-1.4\r\n";
  const std::string catalog = "1 0 obj\r\n<< /Type /Catalog >>\r\nendobj\r\n";
  std::string file = head + catalog;
  const std::size_t firstXref = file.size();
  // 0000000010 is the catalog's offset, right after the 10-byte header.
  file += "xref\r\n0 2\r\n0000000000 65535 f\r\n0000000010 00000 n\r\ntrailer\r\n<< >>\r\nstartxref\r\n" +
          std::to_string(firstXref) + "\r\n%%EOF\r\n";
  const std::size_t drawingAt = file.size();
  file += "2 0 obj\r\n" + flateObject(minimalDrawing()) + "\r\nendobj\r\n";
  const std::size_t secondXref = file.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", drawingAt);
  // The update's trailer carries /Prev back to the first section; only startxref's section is
  // read, and /Prev is not followed.
  file += "xref\r\n2 1\r\n" + std::string(entry) + "trailer\r\n<< /Prev " + std::to_string(firstXref) +
          " >>\r\nstartxref\r\n" + std::to_string(secondXref) + "\r\n%%EOF\r\n";
  expectMinimalRecord(pdf::detail::parseFileContent(file));

  // Had the first section been read, the catalog (no stream) would have been the only object.
  const std::string firstOnly = file.substr(0, drawingAt);
  auto r = pdf::detail::parseFileContent(firstOnly);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no object stream found");
}

TEST(Parse, ChoosesTheLongestStreamInEitherTableOrder) {
  // The 900 '%' bytes make big's stream longer than small's; reading both orders shows the choice
  // does not depend on table position.
  const std::string big = flateObject(minimalDrawing() + std::string(900, '%') + "\n");
  const std::string small = flateObject("q\nQ\n");
  expectMinimalRecord(pdf::detail::parseFileContent(assemble({big, small})));
  expectMinimalRecord(pdf::detail::parseFileContent(assemble({small, big})));
}

TEST(Parse, InflatesOnlyWhenTheStreamsOwnDictionaryNamesFlateDecode) {
  // An uncompressed stream loses the two bytes where a zlib header would stand.
  const std::string plain = streamObject("<< /Length 0 >>", "xx" + minimalDrawing());
  const std::string other = flateObject("q\nQ\n");
  expectMinimalRecord(pdf::detail::parseFileContent(assemble({other, plain})));
}

TEST(Parse, LooksForEndstreamWithin21BytesOfTheNextObject) {
  struct Case {
    const char* name;
    // "endstream" (9) plus CR LF "endobj" CR LF (10) puts its start 19 bytes before the next
    // offset with no padding.
    std::string padding;  // between "endstream" and its CR LF "endobj" CR LF
    bool found;
  };
  const std::vector<Case> cases = {
      {"19 bytes before", "", true},
      {"21 bytes before", "  ", true},
      {"22 bytes before", "   ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = pdf::detail::parseFileContent(assemble({flateObject(minimalDrawing()) + c.padding}));
    if (c.found) {
      expectMinimalRecord(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), "no object stream found");
    }
  }
}

TEST(Parse, ObjectsListedOutOfFileOrderYieldNoCandidate) {
  // The table lists the drawing after the object that follows it in the file.
  const std::string head = "%PDF-1.4\r\n";
  const std::string drawing = "1 0 obj\r\n" + flateObject(minimalDrawing()) + "\r\nendobj\r\n";
  const std::string other = "2 0 obj\r\n<< >>\r\nendobj\r\n";
  const std::string file = head + drawing + other;
  char entries[64];
  // Each entry is 20 characters, so both entries and the terminator fit in 64 bytes. The first
  // entry points at "2 0 obj", the second at the drawing.
  std::snprintf(entries, sizeof entries, "%010zu 00000 n\r\n%010zu 00000 n\r\n", head.size() + drawing.size(),
                head.size());
  const std::string whole = file + "xref\r\n0 3\r\n" + entries + "trailer\r\n<< >>\r\nstartxref\r\n" +
                            std::to_string(file.size()) + "\r\n%%EOF\r\n";
  auto r = pdf::detail::parseFileContent(whole);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "no object stream found");
}

TEST(Parse, StreamCutBeforeItsFinalBlockGoesOnWithWhatWasDecoded) {
  // Filler behind the drawing that compresses poorly, so that a cut at half lies well after the drawing.
  std::string content = minimalDrawing();
  // Unsigned arithmetic wraps, so the filler is the same on every run and hard to compress.
  unsigned state = 12345;
  for (int i = 0; i < 4000; ++i) {
    state = state * 1103515245u + 12345u;
    content += "% " + std::to_string(state) + "\n";
  }
  const std::string data = zlibCompress(content);
  // The cut removes the final block; decompress reports the input ended, and the scan goes on with
  // the decoded prefix, which holds the whole drawing.
  const std::string cut = data.substr(0, data.size() / 2);
  expectMinimalRecord(
      pdf::detail::parseFileContent(assemble({streamObject("<< /Length 0 /Filter /FlateDecode >>", cut)})));
}

TEST(Parse, FailureRows) {
  const std::string drawing = minimalDrawing();
  struct Case {
    const char* name;
    std::string file;
    std::string error;  // exact text, or a prefix when it ends in ": "
  };
  // "empty compressed stream" has only two bytes, which are skipped like a zlib header. Inflating
  // nothing ends the input early, and the scan then passes an empty drawing to the walk, which
  // finds no leads.
  const std::vector<Case> cases = {
      {"no cross-reference table", "%PDF-1.4\r\n1 0 obj\r\n<< >>\r\nendobj\r\n%%EOF\r\n",
       "no object stream found"},
      {"no object with a stream", assemble({"<< /Type /Catalog >>"}), "no object stream found"},
      {"corrupt deflate data",
       assemble({streamObject("<< /Filter /FlateDecode >>", std::string("xx\xff\xff\xff\xff", 6))}),
       "corrupt deflate data: "},
      {"empty compressed stream", assemble({streamObject("<< /Filter /FlateDecode >>", "xx")}),
       "expected 12 leads, found 0"},
      // "stream" CR LF and "endstream" too close: the data would begin behind its own end.
      {"data starts past its end", assemble({"<< >>\nstreamAB\nendstream"}),
       "object stream ends before its data begins"},
      {"drawing error passes through", assemble({flateObject("n\n1 2 m\n3 4 l\n5 6 l\n7 8 m\nQ\n")}),
       "unexpected end of signal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = pdf::detail::parseFileContent(c.file);
    ASSERT_FALSE(r);
    // A trailing ": " marks a message whose tail comes from the decoder, so only its start is
    // compared.
    if (c.error.ends_with(": ")) {
      EXPECT_EQ(r.error().text().rfind(c.error, 0), 0u) << r.error().text();
    } else {
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

}  // namespace

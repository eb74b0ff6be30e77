// Round trip through generated reports: leads in, PDF out (tests/pdf/make_report.py), Parse, the same
// leads back. Every generated file must also render with pdftoppm, so the fixtures stay real PDFs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/pdf_parser.hpp"

namespace {

namespace fs = std::filesystem;

// One placement of the leads on the page: a label for the trace and the generator arguments that
// produce it.
struct Placement {
  const char* name;
  std::string options;  // make_report.py arguments
};

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array; the
    // assertion stops the test before dir_ is used if no directory was made.
    char pattern[] = "/tmp/pdf-round-trip-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Twelve leads of `samples` values in hundredths of a millivolt, from -1 mV to 1.5 mV.
  static std::vector<std::vector<double>> makeLeads(int samples, unsigned variant) {
    std::vector<std::vector<double>> leads(12);
    // A linear congruential step on unsigned state wraps modulo 2^32, and seeding it with the
    // variant gives each placement different leads that are the same on every run.
    unsigned state = variant;
    for (auto& lead : leads) {
      for (int i = 0; i < samples; ++i) {
        state = state * 1664525u + 1013904223u;
        // Shifting right by 8 leaves 24 bits, so the int is never negative; % 251 gives 0..250,
        // and / 100 - 1 maps that to -1.00..1.50, e.g. 125 becomes 0.25.
        lead.push_back(static_cast<int>(state >> 8) % 251 / 100.0 - 1.0);
      }
    }
    return leads;
  }

  // Runs the generator; returns the report's path.
  std::string generate(const std::vector<std::vector<double>>& leads, const std::string& options,
                       const std::string& stem) {
    const fs::path json = dir_ / (stem + ".json");
    {
      std::ofstream out(json);
      // Seventeen significant digits write each double so that it reads back as the same value,
      // which keeps the hundredths comparison exact.
      out.precision(17);
      out << "{\"leads\": [";
      for (std::size_t k = 0; k < leads.size(); ++k) {
        out << (k ? ", [" : "[");
        for (std::size_t i = 0; i < leads[k].size(); ++i) out << (i ? ", " : "") << leads[k][i];
        out << "]";
      }
      out << "]}";
    }
    const fs::path pdf = dir_ / (stem + ".pdf");
    const std::string command = std::string(ZOLT_PYTHON3) + " " + ZOLT_MAKE_REPORT + " " + pdf.string() +
                                " --leads " + json.string() + " " + options;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return pdf.string();
  }

  // pdftoppm must render the page without a word on stderr.
  void expectRenders(const std::string& pdf) {
    const fs::path err = dir_ / "pdftoppm.err";
    const std::string command =
        "pdftoppm -png -r 20 " + pdf + " " + (dir_ / "page").string() + " 2>" + err.string();
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "") << pdf;
    // For a one-page document pdftoppm names its output with the prefix and "-1.png"; removing it
    // afterwards lets the next call's existence check prove a fresh render.
    EXPECT_TRUE(fs::exists(dir_ / "page-1.png"));
    fs::remove(dir_ / "page-1.png");
  }

  fs::path dir_;
};

// The order matches the twelve generated leads, so got[k] pairs with leads[k].
std::vector<const dto::Lead*> leadsOf(const dto::Signal& s) {
  return {&s.I, &s.II, &s.III, &s.AVR, &s.AVL, &s.AVF, &s.V1, &s.V2, &s.V3, &s.V4, &s.V5, &s.V6};
}

TEST_F(RoundTrip, PlacementsAndPulseSetsGiveTheDrawnLeadsBack) {
  const std::vector<Placement> placements = {
      {"6x2, six pulses at the left, page order", "--layout 6x2 --pulses 6"},
      {"6x2, pulses at the right, drawn in reverse", "--layout 6x2 --pulse-side right --order reversed"},
      {"6x2, 5 mm/mV, columns interleaved", "--layout 6x2 --scale 14.17 --order interleaved"},
      {"12x1, twelve pulses, page order", "--layout 12x1 --pulses 12"},
      {"12x1, pulses at the right, drawn in reverse, 20 mm/mV",
       "--layout 12x1 --pulse-side right --order reversed --scale 56.69"},
  };
  unsigned variant = 1;
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    const auto leads = makeLeads(200, variant++);
    // variant was already incremented, so the first placement is seeded with 1 but writes report2.
    const std::string pdf = generate(leads, p.options, "report" + std::to_string(variant));
    expectRenders(pdf);

    auto record = pdf::Parse(pdf);
    ASSERT_TRUE(record) << record.error().text();
    EXPECT_EQ(record->Metadata.PatientName, "DOE");
    EXPECT_FALSE(record->Metadata.RecordTime.IsZero());
    const auto got = leadsOf(record->Signal);
    for (std::size_t k = 0; k < 12; ++k) {
      SCOPED_TRACE(k);
      ASSERT_TRUE(got[k]->has_value());
      const std::vector<double>& samples = **got[k];
      // The parser returns one extra point between each pair of drawn samples: 200 drawn give 2 *
      // 200 - 1 = 399, with the drawn ones at even indices.
      ASSERT_EQ(samples.size(), 2 * leads[k].size() - 1);
      for (std::size_t i = 0; i < leads[k].size(); ++i) {
        // Drawn samples come back exactly once rounded to hundredths.
        ASSERT_EQ(std::round(samples[2 * i] * 100), std::round(leads[k][i] * 100)) << "sample " << i;
        if (i > 0) {
          const double low = std::min(samples[2 * i - 2], samples[2 * i]);
          const double high = std::max(samples[2 * i - 2], samples[2 * i]);
          // The point between two drawn samples must lie within their range; between 0.25 and
          // -0.40, anything from -0.40 to 0.25 passes.
          ASSERT_GE(samples[2 * i - 1], low);
          ASSERT_LE(samples[2 * i - 1], high);
        }
      }
    }
  }
}

TEST_F(RoundTrip, SyntheticTenSecondReportReadsAndRenders) {
  // The benchmark's report: 2,500 samples a lead in 6x2 (5 s a column), about 30,000 drawing lines.
  const fs::path pdf = dir_ / "synthetic.pdf";
  const std::string command =
      std::string(ZOLT_PYTHON3) + " " + ZOLT_MAKE_REPORT + " " + pdf.string() + " --samples 2500";
  ASSERT_EQ(std::system(command.c_str()), 0);
  expectRenders(pdf.string());
  auto record = pdf::Parse(pdf.string());
  ASSERT_TRUE(record) << record.error().text();
  for (const dto::Lead* lead : leadsOf(record->Signal)) {
    ASSERT_TRUE(lead->has_value());
    // 2,500 drawn samples per lead plus the 2,499 points between them make 4,999.
    EXPECT_EQ((*lead)->size(), 4999u);
  }
  // The generator's default record time, expected as 15:15:42 UTC on that day.
  dto::Instant christmas;
  christmas.utc = std::chrono::sys_days{std::chrono::year{2023} / 12 / 25} + std::chrono::hours{15} +
                  std::chrono::minutes{15} + std::chrono::seconds{42};
  EXPECT_EQ(record->Metadata.RecordTime, christmas);
}

}  // namespace

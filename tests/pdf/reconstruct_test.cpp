// Lead reconstruction: pulse search, waveform order, lead assignment and sample arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pdf/pdf_internal.hpp"
#include "pdf_fixture.hpp"

namespace {

using pdf::dot;
using pdf::line;
using pdf_fixture::withMidpoints;
using Waveforms = std::vector<std::vector<dot>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rising stroke, top and falling stroke drawn downwards, as the recorders draw a pulse.
void addPulse(std::vector<line>& lines, double x, double zero, double height) {
  lines.push_back({{x, zero}, {x, zero + height}});
  lines.push_back({{x, zero + height}, {x + 5, zero + height}});
  lines.push_back({{x + 5, zero + height}, {x + 5, zero}});
}

std::vector<line> sixPulses(double height = 10) {
  std::vector<line> lines;
  for (int row = 0; row < 6; ++row) addPulse(lines, 10, 600 - 100 * row, height);
  return lines;
}

// Twelve two-point waveforms, six rows in two columns; waveform k lies k hundredths of a 10-unit
// pulse above its row's zero level, then 1 unit higher still.
Waveforms twoColumns(double secondColumnX = 300) {
  Waveforms out;
  for (int k = 0; k < 12; ++k) {
    const double x = k < 6 ? 100 : secondColumnX;
    const double zero = 600 - 100 * (k % 6);
    out.push_back({{x, zero + 0.1 * k}, {x + 1, zero + 0.1 * k + 1}});
  }
  return out;
}

std::vector<double> first(const dto::Lead& lead) { return {lead->at(0)}; }

TEST(Geometry, Predicates) {
  EXPECT_TRUE(pdf::detail::isHorizontal({{0, 5}, {9, 5}}));
  EXPECT_FALSE(pdf::detail::isHorizontal({{0, 5}, {9, 5.0000001}}));
  EXPECT_TRUE(pdf::detail::isVertical({{3, 0}, {3, 9}}));
  EXPECT_FALSE(pdf::detail::isHorizontal({{0, kNaN}, {9, kNaN}}));
  EXPECT_FALSE(pdf::detail::isVertical({{kNaN, 0}, {kNaN, 9}}));
  const line v{{3, 0}, {3, 9}};
  EXPECT_TRUE(pdf::detail::hasPerpendicularOnTop(v, {{{500, 1}, {600, 1}}, {{-80, 9}, {-70, 9}}}));
  EXPECT_FALSE(
      pdf::detail::hasPerpendicularOnTop(v, {{{3, 0}, {8, 0}}, {{0, 8}, {3, 9}}}));  // end.y is no start.y
  EXPECT_EQ(pdf::detail::average({{0, 4}}), 4);
  EXPECT_EQ(pdf::detail::average({{0, 1}, {1, 10}, {2, 1}, {3, 1}}), 5.5);  // midrange, not the mean
}

TEST(Geometry, DeleteLineMovesTheLastIntoTheGap) {
  const line a{{0, 0}, {0, 1}}, b{{1, 0}, {1, 1}}, c{{2, 0}, {2, 1}}, d{{3, 0}, {3, 1}};
  std::vector<line> lines{a, b, c, d};
  pdf::detail::deleteLine(lines, 1);
  EXPECT_EQ(lines, (std::vector<line>{a, d, c}));
  pdf::detail::deleteLine(lines, 2);
  EXPECT_EQ(lines, (std::vector<line>{a, d}));
  pdf::detail::deleteLine(lines, 0);
  EXPECT_EQ(lines, (std::vector<line>{d}));
}

TEST(ReconstructLead, RoundsHalvesAwayFromZeroAndKeepsTheSignOfZero) {
  struct Case {
    double y;
    double sample;
  };
  // zero 0 and scale 100 make u equal to y.
  const std::vector<Case> cases = {
      {12.5, 0.13}, {-12.5, -0.13}, {0.4, 0},     {-0.4, -0.0},
      {0.5, 0.01},  {-0.5, -0.01},  {2.49, 0.02}, {std::ldexp(1, 60), std::ldexp(1, 60) / 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    const auto lead = pdf::detail::reconstructLead({{0, c.y}}, 0, 100);
    ASSERT_EQ(lead.size(), 1u);
    EXPECT_EQ(lead[0], c.sample);
    EXPECT_EQ(std::signbit(lead[0]), std::signbit(c.sample));
  }
  // Every half and quarter step agrees with std::round, sign of zero included.
  for (int k = -4000; k <= 4000; ++k) {
    const double u = k / 4.0;
    const auto one = pdf::detail::reconstructLead({{0, u}}, 0, 100);
    ASSERT_EQ(one[0], std::round(u) / 100) << u;
    ASSERT_EQ(std::signbit(one[0]), std::signbit(u)) << u;
  }
  // Subtract, then multiply by 100, then divide by the scale.
  EXPECT_EQ(pdf::detail::reconstructLead({{0, 612.5}}, 600, 10), std::vector<double>{1.25});
  const auto lead = pdf::detail::reconstructLead({{0, 13}, {9, 14}, {1, 13}}, 0, 100);
  EXPECT_EQ(lead, (std::vector<double>{0.13, 0.135, 0.14, 0.135, 0.13}));
}

TEST(ReconstructSignal, PulseSearch) {
  struct Case {
    const char* name;
    std::vector<line> extra;  // added to six ordinary pulses
    std::string error;        // empty: six levels found
  };
  std::vector<line> seventhPulse;
  addPulse(seventhPulse, 900, 0, 10);
  const std::vector<Case> cases = {
      {"six pulses", {}, ""},
      {"a seventh pulse", seventhPulse, "expected 6 or 12 calibration boxes, found 7"},
      {"two equal strokes without a top", {{{900, 0}, {900, 10}}, {{905, 0}, {905, 10}}}, ""},
      {"a lone stroke with a top", {{{900, 0}, {900, 10}}, {{900, 10}, {905, 10}}}, ""},
      {"top far away on the page",
       {{{900, 0}, {900, 10}}, {{905, 10}, {905, 0}}, {{-400, 10}, {-300, 10}}},
       "expected 6 or 12 calibration boxes, found 7"},
      {"three equal strokes pair once",
       {{{900, 0}, {900, 10}}, {{905, 10}, {905, 0}}, {{910, 0}, {910, 10}}, {{900, 10}, {910, 10}}},
       "expected 6 or 12 calibration boxes, found 7"},
      {"a fourth stroke pairs the third",
       {{{900, 0}, {900, 10}},
        {{905, 10}, {905, 0}},
        {{910, 0}, {910, 10}},
        {{915, 0}, {915, 10}},
        {{900, 10}, {910, 10}}},
       "expected 6 or 12 calibration boxes, found 8"},
      {"x plays no part in pairing",
       {{{900, 0}, {900, 10}}, {{-20, 10}, {-20, 0}}, {{0, 10}, {1, 10}}},
       "expected 6 or 12 calibration boxes, found 7"},
      {"a slanted stroke is no stroke",
       {{{900, 0}, {900, 10}}, {{905, 0}, {905.5, 10}}, {{0, 10}, {1, 10}}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<line> lines = sixPulses();
    lines.insert(lines.end(), c.extra.begin(), c.extra.end());
    auto r = pdf::detail::reconstructSignal(lines, twoColumns());
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().text();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(ReconstructSignal, CountsOtherThanSixOrTwelveFail) {
  for (int pulses : {0, 5, 7, 11, 13}) {
    SCOPED_TRACE(pulses);
    std::vector<line> lines;
    for (int i = 0; i < pulses; ++i) addPulse(lines, 10, 1000 - 50 * i, 10);
    auto r = pdf::detail::reconstructSignal(lines, twoColumns());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "expected 6 or 12 calibration boxes, found " + std::to_string(pulses));
  }
}

TEST(ReconstructSignal, SixLevelsAreSharedByTheTwoColumns) {
  auto r = pdf::detail::reconstructSignal(sixPulses(), twoColumns());
  ASSERT_TRUE(r) << r.error().text();
  const dto::Signal& s = *r;
  const dto::Lead* leads[12] = {&s.I,  &s.II, &s.III, &s.AVR, &s.AVL, &s.AVF,
                                &s.V1, &s.V2, &s.V3,  &s.V4,  &s.V5,  &s.V6};
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(leads[k]->has_value());
    // Waveform k is k hundredths above its own row's level: right level, right order.
    EXPECT_EQ(**leads[k], withMidpoints({k / 100.0, (k + 10) / 100.0}));
  }
}

TEST(ReconstructSignal, TwelveLevelsGiveEveryWaveformItsOwn) {
  std::vector<line> lines;
  Waveforms signals;
  for (int row = 0; row < 12; ++row) {
    // Drawn bottom row first, so the order comes from the sort alone.
    addPulse(lines, 10, 100 * row, 10);
    signals.push_back({{50, 100.0 * (11 - row) + 2.5}, {51, 100.0 * (11 - row) + 5}});
  }
  auto r = pdf::detail::reconstructSignal(lines, signals);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r->I, withMidpoints({0.25, 0.5}));
  EXPECT_EQ(*r->V1, withMidpoints({0.25, 0.5}));
  EXPECT_EQ(*r->V6, withMidpoints({0.25, 0.5}));
}

TEST(ReconstructSignal, DownwardStrokesPairWithUpwardOnes) {
  std::vector<line> lines;
  for (int row = 0; row < 6; ++row) {
    const double zero = 600 - 100 * row;
    lines.push_back({{10, zero + 10}, {10, zero}});  // both drawn downwards
    lines.push_back({{10, zero + 10}, {15, zero + 10}});
    lines.push_back({{15, zero + 10}, {15, zero}});
  }
  auto r = pdf::detail::reconstructSignal(lines, twoColumns());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(first(r->I), std::vector<double>{0});
}

TEST(ReconstructSignal, AllLeadsUseTheHeightOfTheLastPairFound) {
  // The swap-removals visit the pulses in the order 0, 5, 4, 3, 2, 1.
  for (const auto& [tallPulse, sample] : {std::pair{1, 0.05}, std::pair{0, 0.1}, std::pair{5, 0.1}}) {
    SCOPED_TRACE(tallPulse);
    std::vector<line> lines;
    for (int row = 0; row < 6; ++row) addPulse(lines, 10, 600 - 100 * row, row == tallPulse ? 20 : 10);
    auto r = pdf::detail::reconstructSignal(lines, twoColumns());
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->I->at(2), sample);  // lead I rises 1 unit
  }
}

TEST(ReconstructSignal, WaveformOrder) {
  // Second column 0.5 units from the first: one column of twelve, ordered by midrange alone.
  auto one = pdf::detail::reconstructSignal(sixPulses(), twoColumns(100.5));
  ASSERT_TRUE(one) << one.error().text();
  // Midranges by waveform: row 0 holds waveforms 0 and 6 (6 is higher), so V1's drawing comes first.
  EXPECT_EQ(first(one->I), std::vector<double>{0.06});     // waveform 6 on level 600
  EXPECT_EQ(first(one->II), std::vector<double>{10});      // waveform 0 on level 500
  EXPECT_EQ(first(one->III), std::vector<double>{10.07});  // waveform 7 on level 400
  EXPECT_EQ(first(one->V1), std::vector<double>{-29.91});  // waveform 9 on level 600
  // Chained first x within 1 unit: the relation has a cycle, and the insertion sort keeps B, C, A.
  Waveforms signals = twoColumns(900);
  signals[0] = {{101.5, 610}, {102, 610}};  // B: midrange 610
  signals[1] = {{100.8, 605}, {101, 605}};  // C: midrange 605
  signals[2] = {{100, 600}, {101, 600}};    // A: midrange 600
  for (int k = 3; k < 6; ++k) signals[k][0].x = signals[k][1].x = 800;
  auto chained = pdf::detail::reconstructSignal(sixPulses(), signals);
  ASSERT_TRUE(chained) << chained.error().text();
  EXPECT_EQ(first(chained->I), std::vector<double>{1});      // B on level 600
  EXPECT_EQ(first(chained->II), std::vector<double>{10.5});  // C on level 500
  EXPECT_EQ(first(chained->III), std::vector<double>{20});   // A on level 400
}

TEST(ReconstructSignal, SamplesThatCannotBeSentFailTheFile) {
  // Single-point segments are their own top: six pairs of zero height.
  std::vector<line> flat;
  for (int row = 0; row < 6; ++row) {
    const double y = 600 - 100 * row;
    flat.push_back({{10, y}, {10, y}});
    flat.push_back({{20, y}, {20, y}});
  }
  auto zeroScale = pdf::detail::reconstructSignal(flat, twoColumns());
  ASSERT_FALSE(zeroScale);
  EXPECT_EQ(zeroScale.error().text(), "calibration pulse of zero height");

  Waveforms far = twoColumns();
  far[3][1].y = 1e307;  // (y - zero) * 100 overflows
  auto overflow = pdf::detail::reconstructSignal(sixPulses(), far);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().text(),
            "sample out of range: a waveform lies too far from its calibration level");
}

}  // namespace

// Lead reconstruction: calibration pulses give each row's zero level and the scale, the waveforms are
// put in page order, and their heights become samples in units of the pulse height (millivolts for
// the standard 1 mV pulse).
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "pdf/pdf_internal.hpp"

namespace pdf::detail {
namespace {

// Waveforms whose first points lie within this many units in x share a column.
constexpr double kColumnTolerance = 1;

bool comesBefore(const std::vector<dot>& a, const std::vector<dot>& b) {
  const double ax = a.front().x;
  const double bx = b.front().x;
  if (ax < bx - kColumnTolerance) return true;
  if (ax > bx + kColumnTolerance) return false;
  return average(a) > average(b);
}

bool allFinite(const std::vector<double>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

bool isHorizontal(const line& l) { return l.start.y == l.end.y; }
bool isVertical(const line& l) { return l.start.x == l.end.x; }

bool hasPerpendicularOnTop(const line& verticalLine, const std::vector<line>& horizontalLines) {
  return std::any_of(horizontalLines.begin(), horizontalLines.end(),
                     [&](const line& h) { return h.start.y == verticalLine.end.y; });
}

void deleteLine(std::vector<line>& lines, std::size_t i) {
  lines[i] = lines.back();
  lines.pop_back();
}

double average(const std::vector<dot>& signal) {
  double low = signal.front().y;
  double high = low;
  for (const dot& d : signal) {
    low = std::min(low, d.y);
    high = std::max(high, d.y);
  }
  return (low + high) * 0.5;
}

std::vector<double> reconstructLead(const std::vector<dot>& dots, double zero, double scale) {
  if (dots.empty()) return {};
  std::vector<double> samples(2 * dots.size() - 1);
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const double u = (dots[i].y - zero) * 100 / scale;
    // std::round takes halves away from zero and keeps the sign of a zero result.
    samples[2 * i] = std::round(u) / 100;
  }
  for (std::size_t i = 1; i < dots.size(); ++i) {
    samples[2 * i - 1] = (samples[2 * i - 2] + samples[2 * i]) * 0.5;
  }
  return samples;
}

common::Result<dto::Signal> reconstructSignal(std::vector<line> lines,
                                              std::vector<std::vector<dot>> signals) {
  std::vector<line> horizontalLines;
  std::vector<line> verticalLines;
  for (line& l : lines) {
    if (isHorizontal(l)) horizontalLines.push_back(l);
    if (isVertical(l)) {
      if (l.start.y > l.end.y) std::swap(l.start, l.end);
      verticalLines.push_back(l);
    }
  }

  // A calibration pulse is two vertical strokes of the same extent under a horizontal one.
  std::vector<double> zeroes;
  double scale = 0;
  while (!verticalLines.empty()) {
    const line v = verticalLines.front();
    if (!hasPerpendicularOnTop(v, horizontalLines)) {
      deleteLine(verticalLines, 0);
      continue;
    }
    std::size_t k = 1;
    while (k < verticalLines.size() &&
           !(verticalLines[k].start.y == v.start.y && verticalLines[k].end.y == v.end.y)) {
      ++k;
    }
    if (k == verticalLines.size()) {
      deleteLine(verticalLines, 0);
      continue;
    }
    zeroes.push_back(v.start.y);
    scale = v.end.y - v.start.y;
    deleteLine(verticalLines, k);
    deleteLine(verticalLines, 0);
  }

  if (zeroes.size() != 6 && zeroes.size() != 12) {
    return common::Fail("expected 6 or 12 calibration boxes, found " + std::to_string(zeroes.size()));
  }
  // The samples would be infinite or not a number, which no client can be sent.
  if (scale == 0) return common::Fail("calibration pulse of zero height");
  if (signals.size() != 12 ||
      std::any_of(signals.begin(), signals.end(), [](const std::vector<dot>& s) { return s.empty(); })) {
    return common::Fail("expected 12 non-empty leads");
  }

  std::sort(zeroes.begin(), zeroes.end(), std::greater<>());

  // Insertion sort on purpose: the column test is not transitive, and this exact order of
  // comparisons decides how chained columns come out.
  for (std::size_t j = 1; j < signals.size(); ++j) {
    for (std::size_t k = j; k > 0 && comesBefore(signals[k], signals[k - 1]); --k) {
      std::swap(signals[k], signals[k - 1]);
    }
  }

  const std::size_t levels = zeroes.size();
  dto::Signal signal;
  dto::Lead* const limbLeads[6] = {&signal.I, &signal.II, &signal.III, &signal.AVR, &signal.AVL, &signal.AVF};
  dto::Lead* const chestLeads[6] = {&signal.V1, &signal.V2, &signal.V3, &signal.V4, &signal.V5, &signal.V6};
  for (std::size_t k = 0; k < 6; ++k) {
    *limbLeads[k] = reconstructLead(signals[k], zeroes[k], scale);
    *chestLeads[k] = reconstructLead(signals[6 + k], zeroes[levels - 6 + k], scale);
    if (!allFinite(**limbLeads[k]) || !allFinite(**chestLeads[k])) {
      return common::Fail("sample out of range: a waveform lies too far from its calibration level");
    }
  }
  return signal;
}

}  // namespace pdf::detail

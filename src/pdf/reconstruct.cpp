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

// A waveform with what the ordering test looks at, computed once.
struct Placed {
  std::vector<dot>* waveform;
  double firstX;
  double midrange;
};

bool comesBefore(const Placed& a, const Placed& b) {
  if (a.firstX < b.firstX - kColumnTolerance) return true;
  if (a.firstX > b.firstX + kColumnTolerance) return false;
  return a.midrange > b.midrange;
}

// std::round's rule (halves away from zero, a zero keeps the sign of u, values too large for a
// fraction unchanged) without its library call, which the drawing's 30,000 samples notice. Below 2^52
// the integer conversion truncates exactly and u minus its truncation is exact.
double roundHalfAwayFromZero(double u) {
  constexpr double kNoFraction = 4503599627370496.0;  // 2^52
  if (!(std::fabs(u) < kNoFraction)) return u;        // also infinities and NaN
  const double truncated = std::copysign(static_cast<double>(static_cast<long long>(u)), u);
  // Without a branch: whether u's fraction reaches a half is a coin toss for waveform samples.
  const double carry = std::fabs(u - truncated) >= 0.5 ? 1.0 : 0.0;
  return truncated + std::copysign(carry, u);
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
  std::vector<double> samples;
  samples.reserve(2 * dots.size() - 1);
  double previous = 0;
  for (std::size_t i = 0; i < dots.size(); ++i) {
    const double u = (dots[i].y - zero) * 100 / scale;
    const double value = roundHalfAwayFromZero(u) / 100;
    if (i > 0) samples.push_back((previous + value) * 0.5);
    samples.push_back(value);
    previous = value;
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

  std::vector<Placed> order;
  for (auto& waveform : signals) order.push_back({&waveform, waveform.front().x, average(waveform)});
  // Insertion sort on purpose: the column test is not transitive, and this exact order of
  // comparisons decides how chained columns come out.
  for (std::size_t j = 1; j < order.size(); ++j) {
    for (std::size_t k = j; k > 0 && comesBefore(order[k], order[k - 1]); --k)
      std::swap(order[k], order[k - 1]);
  }

  const std::size_t levels = zeroes.size();
  dto::Signal signal;
  dto::Lead* const leads[12] = {&signal.I,  &signal.II, &signal.III, &signal.AVR, &signal.AVL, &signal.AVF,
                                &signal.V1, &signal.V2, &signal.V3,  &signal.V4,  &signal.V5,  &signal.V6};
  for (std::size_t k = 0; k < 12; ++k) {
    // Waveform k and k + 6 share a level when there are six.
    const double zero = k < 6 ? zeroes[k] : zeroes[levels + k - 12];
    std::vector<dot>& waveform = *order[k].waveform;
    *leads[k] = reconstructLead(waveform, zero, scale);
    waveform = {};  // its points are no longer needed
    if (!allFinite(**leads[k])) {
      return common::Fail("sample out of range: a waveform lies too far from its calibration level");
    }
  }
  return signal;
}

}  // namespace pdf::detail

#pragma once
// Reads the text of a `digits` element as it arrives, in pieces of any size, into numbers.
//
// The tokens are those of xmlValuesToSignalLead (values.hpp), which is built on this reader: U+0020
// spaces at both ends are dropped, the rest is split at every single space, and each token must be a
// number of the reader's grammar. Reading stops at the first bad token; the numbers before it are kept
// so that turning them into samples reports errors in token order. Numbers are kept unscaled, because
// a later `scale` element of the same sequence may still change the scale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace xml {

struct LeadNumbers {
  std::vector<double> numbers;         // every token before the first bad one
  std::optional<common::Error> error;  // the first bad token, if any
};

// What a sequence without a `digits` element holds: the empty text, which fails.
[[nodiscard]] LeadNumbers noDigits();

class DigitsReader {
 public:
  // Starts a new text.
  void Reset();
  void Feed(std::string_view piece);
  // Ends the text (an empty or all-space text is one empty token, which fails) and hands over what
  // was read. The reader is then ready for a new text.
  [[nodiscard]] LeadNumbers Finish();

 private:
  void finishToken(std::string_view token);
  void fail(common::Error error);

  LeadNumbers read_;
  std::string partial_;        // a token cut off at the end of a piece
  bool inToken_ = false;       // partial_ holds the start of a token
  bool started_ = false;       // a token has begun: spaces from here on are no longer leading
  std::size_t spaces_ = 0;     // spaces since the last token
  std::size_t lastCount_ = 0;  // numbers in the previous text: leads of one file are alike in length
};

// Turns numbers into millivolts in place: round_half_away((n * scale) / 10) / 100. Fails on the first
// sample that overflows to infinity, or else with the reader's error, if any.
[[nodiscard]] common::Result<std::vector<double>> numbersToSamples(LeadNumbers read, double scale);

}  // namespace xml

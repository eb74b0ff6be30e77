#pragma once
// Reads the text of a `digits` element as it arrives, in pieces of any size, into numbers.
//
// The tokens are those of xmlValuesToSignalLead (values.hpp), which is built on this reader: U+0020
// spaces at both ends are dropped, the rest is split at every single space, and each token must be a
// number of the reader's grammar. Reading stops at the first bad token; the numbers before it are kept
// so that turning them into samples reports errors in token order. Numbers are kept unscaled when a
// later `scale` element of the same sequence may still change the scale; when the scale is known,
// the reader turns them into samples as it goes (see samples.hpp), which is the same as reading the
// numbers and then turning them into samples, only faster.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace xml {

class DigitsReader {
 public:
  // Starts a new text whose numbers are kept as they are. The room taken by earlier texts is kept.
  void Reset();
  // Starts a new text whose numbers are turned into samples at `scale` as they are read. Reading then
  // also stops at the first sample that overflows, with that error.
  void ResetForSamples(double scale);
  void Feed(std::string_view piece);
  // Ends the text; an empty or all-space text is one empty token, which fails.
  void End();

  // What the ended text holds: every number (or sample) before the first bad token, and that token's
  // error if there is one. Valid until the next Reset.
  [[nodiscard]] std::span<const double> Numbers() const { return {numbers_.get(), size_}; }
  [[nodiscard]] const std::optional<common::Error>& Error() const { return error_; }

 private:
  template <bool kSamples>
  const char* readIntegerRun(const char* p, const char* end);
  // Keeps one number read by the general path: as it is, or as a sample.
  void take(double number);
  void finishToken(std::string_view token);
  void fail(common::Error error);
  // Room for `count` more numbers; gives where the next one goes.
  double* room(std::size_t count);
  void push(double number) { *room(1) = number; ++size_; }

  std::unique_ptr<double[]> numbers_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::optional<common::Error> error_;
  const double* table_ = nullptr;  // the samples of small integers, when reading into samples
  double scale_ = 0;
  std::string partial_;     // a token cut off at the end of a piece
  bool inToken_ = false;    // partial_ holds the start of a token
  bool started_ = false;    // a token has begun: spaces from here on are no longer leading
  std::size_t spaces_ = 0;  // spaces since the last token
};

}  // namespace xml

#pragma once
// Reads the text of a `digits` element as it arrives, in pieces of any size, into numbers.
//
// The tokens are those of xmlValuesToSignalLead (values.hpp), which is built on this reader: U+0020
// spaces at both ends are dropped, the rest is split at every single space, and each token must be a
// number of the reader's grammar. Reading stops at the first bad token; the numbers before it are kept
// so that turning them into samples reports errors in token order. Numbers are kept unscaled, because
// a later `scale` element of the same sequence may still change the scale.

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
  // Starts a new text. The room taken by earlier texts is kept for it.
  void Reset();
  void Feed(std::string_view piece);
  // Ends the text; an empty or all-space text is one empty token, which fails.
  void End();

  // What the ended text holds: every number before the first bad token, and that token's error if
  // there is one. Valid until the next Reset.
  [[nodiscard]] std::span<const double> Numbers() const { return {numbers_.get(), size_}; }
  [[nodiscard]] const std::optional<common::Error>& Error() const { return error_; }

 private:
  const char* readIntegerRun(const char* p, const char* end);
  void finishToken(std::string_view token);
  void fail(common::Error error);
  // Room for `count` more numbers; gives where the next one goes.
  double* room(std::size_t count);
  void push(double number) { *room(1) = number; ++size_; }

  std::unique_ptr<double[]> numbers_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::optional<common::Error> error_;
  std::string partial_;     // a token cut off at the end of a piece
  bool inToken_ = false;    // partial_ holds the start of a token
  bool started_ = false;    // a token has begun: spaces from here on are no longer leading
  std::size_t spaces_ = 0;  // spaces since the last token
};

}  // namespace xml

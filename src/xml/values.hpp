#pragma once
// Lead samples from an aECG `digits` text, and the decimal number grammar the reader accepts.
//
// The grammar is: optional sign ('+' or '-'), digits with an optional fraction (at least one digit in
// all), optional exponent. Spellings of infinity or not-a-number and hexadecimal forms are refused:
// a sample that cannot be written as a JSON number must never reach a record. A magnitude too small
// for a double becomes a zero of the same sign; one too large is an error.

#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace xml {

// One decimal number making up the whole of `text` (no white space allowed).
[[nodiscard]] common::Result<double> parseNumber(std::string_view text);

// Turns a lead's digits into millivolts: trims U+0020 at both ends, splits at every single space
// (two spaces in a row or an empty text give an empty token, which fails), and maps each number n to
// round_half_away((n * scale) / 10) / 100. Fails on the first token that is not a number, or when a
// sample overflows to infinity.
[[nodiscard]] common::Result<std::vector<double>> xmlValuesToSignalLead(std::string_view valuesStr,
                                                                        double scale);

// Quotes `text` for an error message, cut short (at a character boundary) when it is long.
[[nodiscard]] std::string quoteForMessage(std::string_view text);

}  // namespace xml

// Decimal number conversion for the cross-reference table and the drawing's coordinates.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "pdf/pdf_internal.hpp"

namespace pdf::detail {
namespace {

// The offending text in an error: a short, printable excerpt (the text may be any bytes of the file).
std::string quoted(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  if (text.size() > kShown) out += "...";
  out += '"';
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the whole text is [+-]? (digits [. digits*] | . digits) ([eE] [+-]? digits)?.
bool isDecimalNumber(std::string_view t) {
  std::size_t i = 0;
  const std::size_t n = t.size();
  if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && isDigit(t[i])) ++i, ++digits;
  if (i < n && t[i] == '.') {
    ++i;
    while (i < n && isDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < n && isDigit(t[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  return i == n;
}

}  // namespace

common::Result<long long> parseInteger(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return common::Fail("invalid integer " + quoted(text));
  unsigned long long magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (end != digits.data() + digits.size()) return common::Fail("invalid integer " + quoted(text));
  constexpr unsigned long long kMaxPositive = 9223372036854775807ULL;
  if (ec == std::errc::result_out_of_range || magnitude > kMaxPositive + (negative ? 1 : 0)) {
    return common::Fail("integer out of range " + quoted(text));
  }
  if (negative) return static_cast<long long>(0ULL - magnitude);
  return static_cast<long long>(magnitude);
}

common::Result<double> parseNumber(std::string_view text) {
  double value = 0;
  if (parsePlainDecimal(text, value)) return value;

  if (!isDecimalNumber(text)) return common::Fail("invalid number " + quoted(text));
  // from_chars takes no plus sign; the grammar check above has already accepted it.
  std::string_view unsigned_ = text.front() == '+' ? text.substr(1) : text;
  const auto [end, ec] = std::from_chars(unsigned_.data(), unsigned_.data() + unsigned_.size(), value);
  if (ec == std::errc() && end == unsigned_.data() + unsigned_.size()) return value;
  // Out of range covers underflow too, which still has a nearest double (zero or subnormal);
  // strtod tells the two apart.
  const std::string copy(unsigned_);
  errno = 0;
  value = std::strtod(copy.c_str(), nullptr);
  if (std::isinf(value)) return common::Fail("number out of range " + quoted(text));
  return value;
}

common::Result<dot> parseDot(std::string_view xStr, std::string_view yStr) {
  auto x = parseNumber(xStr);
  if (!x) return common::Fail(x.error());
  auto y = parseNumber(yStr);
  if (!y) return common::Fail(y.error());
  return dot{*x, *y};
}

}  // namespace pdf::detail

#include "xml/values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "xml/digits_reader.hpp"

namespace xml {
namespace {

constexpr std::size_t kMaxQuoted = 40;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// std::from_chars reports underflow and overflow alike; strtod tells them apart (±HUGE_VAL on
// overflow). The C locale is in force: the service never calls setlocale.
common::Result<double> parseOutOfRange(std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (std::isinf(value)) return common::Fail("number out of range " + quoteForMessage(text));
  return value;
}

}  // namespace

std::string quoteForMessage(std::string_view text) {
  std::string out = "\"";
  if (text.size() <= kMaxQuoted) {
    out.append(text);
    out += '"';
    return out;
  }
  std::size_t cut = kMaxQuoted;
  // Never split a UTF-8 sequence: back up over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  out.append(text.substr(0, cut));
  out += "\"...";
  return out;
}

common::Result<double> parseNumber(std::string_view text) {
  const char* first = text.data();
  const char* last = first + text.size();
  const bool negative = first != last && *first == '-';
  // from_chars takes '-' but not '+', and both signs belong to the grammar: parse the magnitude alone.
  const char* body = first != last && (*first == '+' || *first == '-') ? first + 1 : first;
  // Only a digit or a point may start the magnitude: this shuts out "inf", "nan", "+-1" and the like.
  if (body == last || !(isDigit(*body) || *body == '.'))
    return common::Fail("invalid number " + quoteForMessage(text));
  double value = 0;
  const auto [ptr, ec] = std::from_chars(body, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range && ptr == last) return parseOutOfRange(text);
  if (ec != std::errc() || ptr != last) return common::Fail("invalid number " + quoteForMessage(text));
  return negative ? -value : value;
}

common::Result<std::vector<double>> xmlValuesToSignalLead(std::string_view valuesStr, double scale) {
  DigitsReader reader;
  reader.ResetForSamples(scale);
  reader.Feed(valuesStr);
  reader.End();
  if (reader.Error()) return std::unexpected(*reader.Error());
  return std::vector<double>(reader.Numbers().begin(), reader.Numbers().end());
}

}  // namespace xml

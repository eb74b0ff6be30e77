#include "xml/values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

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
  const std::size_t begin = valuesStr.find_first_not_of(' ');
  const std::size_t end = valuesStr.find_last_not_of(' ');
  const std::string_view rest =
      begin == std::string_view::npos ? std::string_view{} : valuesStr.substr(begin, end - begin + 1);

  std::vector<double> samples;
  // Every space ends one token, so the count is exact and the vector is allocated once.
  samples.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), ' ')) + 1);
  std::size_t pos = 0;
  while (true) {
    const void* hit = rest.empty() ? nullptr : std::memchr(rest.data() + pos, ' ', rest.size() - pos);
    const std::size_t stop =
        hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - rest.data()) : rest.size();
    const std::string_view token = rest.substr(pos, stop - pos);
    auto number = parseNumber(token);
    if (!number) return std::unexpected(std::move(number.error()));
    const double sample = std::round(*number * scale / 10) / 100;
    if (!std::isfinite(sample)) return common::Fail("sample out of range " + quoteForMessage(token));
    samples.push_back(sample);
    if (!hit) break;
    pos = stop + 1;
  }
  return samples;
}

}  // namespace xml

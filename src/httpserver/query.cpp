/*
 * Splits a request target at its first '?' and takes one decoded value out of the query string.
 * QueryValue decodes each pair's key and value with UnescapeQueryComponent before comparing.
 */
#include "httpserver/query.hpp"

namespace httpserver {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Target SplitTarget(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return {target, {}};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

std::optional<std::string> UnescapeQueryComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Two characters must follow '%'. For "%4" (size 2), i + 2 is 2, so it is rejected, while
      // "%41" decodes to the byte 0x41.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string QueryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;

    const std::size_t eq = pair.find('=');
    const std::string_view rawKey = pair.substr(0, eq);
    const std::string_view rawValue = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    const std::optional<std::string> decodedKey = UnescapeQueryComponent(rawKey);
    if (!decodedKey) continue;
    std::optional<std::string> value = UnescapeQueryComponent(rawValue);
    if (!value) continue;
    // Keys are compared after decoding, so "file%6Eame=x" matches "filename". A skipped bad pair
    // lets a later one win, as in "filename=%zz&filename=ok", which gives "ok".
    if (*decodedKey == key) return std::move(*value);
  }
  return {};
}

}  // namespace httpserver

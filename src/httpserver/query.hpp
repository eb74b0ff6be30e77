#pragma once
// URL query decoding for the "filename" parameter, free of I/O.

#include <optional>
#include <string>
#include <string_view>

namespace httpserver {

struct Target {
  std::string_view path;   // before the first '?'
  std::string_view query;  // after it, raw; empty when there is none
};

[[nodiscard]] Target SplitTarget(std::string_view target);

// Percent escapes decoded and '+' read as a space; nullopt when an escape is not '%' and two hex digits.
[[nodiscard]] std::optional<std::string> UnescapeQueryComponent(std::string_view text);

// The first value of `key` among the '&'-separated pairs of `query`, "" when there is none. A pair
// holding a literal ';' or a bad escape (in its key or its value) is ignored; a pair without '=' has
// an empty value.
[[nodiscard]] std::string QueryValue(std::string_view query, std::string_view key);

}  // namespace httpserver

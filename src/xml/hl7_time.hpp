#pragma once
// The recording time of an aECG file: an HL7 time stamp in the form YYYYMMDDhhmmss, taken as UTC.

#include <string_view>

#include "common/error.hpp"
#include "dto/dto.hpp"

namespace xml {

// Reads exactly 14 digits (hour 00-23, minute and second 00-59, a day that exists in its month),
// optionally followed by a fraction of a second: '.' or ',' and one or more digits, kept to the 100 ns
// tick (further digits are dropped). Anything else after the seconds, such as a zone offset, fails.
// The instant has offset 0.
[[nodiscard]] common::Result<dto::Instant> parseHl7Time(std::string_view value);

}  // namespace xml

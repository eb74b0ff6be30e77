#pragma once
// The JSON text the API's clients receive. See the function comments for the exact forms.

#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "dto/dto.hpp"

namespace dto {

// {"I":[...]|null, ..., "V6":...}. Fails with "json: unsupported value: NaN" (or +Inf, -Inf) when a
// sample is not finite.
[[nodiscard]] common::Result<std::string> EncodeSignal(const Signal& signal);

// [{"fileName":...,"patientName":...,"recordTime":...,"modificationTime":...},...] or null when absent.
[[nodiscard]] std::string EncodeMetadataList(const std::optional<std::vector<Metadata>>& list);

// Building blocks, exposed for tests and other writers.
void AppendNumber(std::string& out, double value);            // shortest round-trip, finite values only
void AppendString(std::string& out, std::string_view text);   // quoted, with the API's escapes
void AppendTime(std::string& out, const Instant& instant);    // quoted RFC 3339

}  // namespace dto

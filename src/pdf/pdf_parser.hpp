#pragma once
// The PDF report reader: rebuilds the twelve leads from the page's vector drawing.

#include <string>

#include "common/error.hpp"
#include "dto/dto.hpp"

namespace pdf {

// Reads the report at `filePath` (relative to the working directory). On success the record holds
// PatientName, RecordTime and all twelve leads; FileName and ModificationTime are left for the caller.
[[nodiscard]] common::Result<dto::Record> Parse(const std::string& filePath);

}  // namespace pdf

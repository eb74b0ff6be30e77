#pragma once
// The HL7 aECG XML reader.

#include <string>

#include "common/error.hpp"
#include "dto/dto.hpp"

namespace xml {

// Reads the aECG file at `filePath` (relative to the working directory). On success the record holds
// PatientName, RecordTime and all twelve leads; FileName and ModificationTime are left for the caller.
[[nodiscard]] common::Result<dto::Record> Parse(const std::string& filePath);

}  // namespace xml

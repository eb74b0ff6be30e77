#pragma once
// The reader's steps after the file has been read, with the logger passed in: what xml::Parse runs
// on the file's content, and what tests and the fuzzer call on bytes in memory.

#include <string_view>

#include "common/error.hpp"
#include "dto/dto.hpp"
#include "logging/logging.hpp"
#include "xml/ecg_decoder.hpp"

namespace xml {

// Decodes `content`, reads the recording time and the twelve leads, and logs a failure of any of
// these at error level on `log` ("Can not parse XML: ", "Can not extract record time: ", "Can not
// extract signal: "). "XML file must contain 12 leads" is returned without a log line. Errors come
// back without those prefixes.
[[nodiscard]] common::Result<dto::Record> readRecord(std::string_view content, const logging::Logger& log);

// The same from step two on, for content already decoded (see EcgDecoder).
[[nodiscard]] common::Result<dto::Record> recordFromDecoded(common::Result<Ecg> ecg,
                                                            const logging::Logger& log);

}  // namespace xml

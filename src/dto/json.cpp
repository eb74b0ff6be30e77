// TEMPORARY skeleton: replaced by the real writer.
#include "dto/json.hpp"

namespace dto {
common::Result<std::string> EncodeSignal(const Signal&) { return common::Fail("json: not implemented"); }
std::string EncodeMetadataList(const std::optional<std::vector<Metadata>>&) { return "null"; }
void AppendNumber(std::string&, double) {}
void AppendString(std::string&, std::string_view) {}
void AppendTime(std::string&, const Instant&) {}
}  // namespace dto

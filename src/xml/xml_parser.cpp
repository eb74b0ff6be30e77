// TEMPORARY skeleton.
#include "xml/xml_parser.hpp"

namespace xml {
common::Result<dto::Record> Parse(const std::string&) { return common::Fail("xml reader not built yet"); }
}  // namespace xml

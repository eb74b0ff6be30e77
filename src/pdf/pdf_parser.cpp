// TEMPORARY skeleton.
#include "pdf/pdf_parser.hpp"

namespace pdf {
common::Result<dto::Record> Parse(const std::string&) { return common::Fail("pdf reader not built yet"); }
}  // namespace pdf

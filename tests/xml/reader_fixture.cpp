/*
 * Concatenates one Lead per standard code, in TwelveLeadCodes order, numbering their digits from
 * 1.
 */
#include "xml/reader_fixture.hpp"

#include "xml/aecg_generator.hpp"

namespace xmltest {

std::string TwelveLeads() {
  std::string leads;
  int i = 0;
  for (const std::string& code : TwelveLeadCodes()) leads += Lead(code, std::to_string(++i));
  return leads;
}

}  // namespace xmltest

// The line splitter shared by the file scan and the drawing walk.
#include "pdf/pdf_internal.hpp"

namespace pdf::detail {

std::vector<std::string_view> readStrings(std::string_view data) {
  std::vector<std::string_view> lines;
  LineSplitter splitter(data);
  std::string_view text;
  while (splitter.next(text)) lines.push_back(text);
  return lines;
}

}  // namespace pdf::detail

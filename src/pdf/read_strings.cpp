// The line splitter shared by the file scan and the drawing walk.
#include <cstring>

#include "pdf/pdf_internal.hpp"

namespace pdf::detail {

std::vector<std::string_view> readStrings(std::string_view data) {
  const char* const begin = data.data();
  const std::size_t size = data.size();
  // Counting first keeps the drawing's tens of thousands of lines to one allocation.
  std::size_t count = 1;
  for (const char* p = begin;
       (p = static_cast<const char*>(std::memchr(p, '\n', begin + size - p))) != nullptr; ++p) {
    ++count;
  }
  std::vector<std::string_view> lines;
  lines.reserve(count);

  std::size_t pos = 0;
  while (pos < size) {
    const void* found = std::memchr(begin + pos, '\n', size - pos);
    const std::size_t stop = found ? static_cast<std::size_t>(static_cast<const char*>(found) - begin) : size;
    std::size_t length = stop - pos;
    if (length > kMaxLineBytes) break;
    if (length > 0 && begin[pos + length - 1] == '\r') --length;
    lines.emplace_back(begin + pos, length);
    pos = stop + 1;
  }
  return lines;
}

}  // namespace pdf::detail

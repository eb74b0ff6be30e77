// libFuzzer target for the PDF reader. Each input goes through the file scan (the in-memory half of
// pdf::Parse) and, since inflated drawings are hard to reach through random compressed bytes, also
// straight through the drawing walk. A successful read must hold twelve leads of finite samples.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdf/pdf_internal.hpp"

namespace {

void check(const common::Result<dto::Record>& r) {
  if (!r) {
    if (r.error().text().empty()) __builtin_trap();
    return;
  }
  const dto::Signal& s = r->Signal;
  for (const dto::Lead* lead : {&s.I, &s.II, &s.III, &s.AVR, &s.AVL, &s.AVF, &s.V1, &s.V2, &s.V3, &s.V4, &s.V5,
                                &s.V6}) {
    if (!lead->has_value() || (*lead)->empty()) __builtin_trap();
    for (double v : **lead) {
      if (!std::isfinite(v)) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(pdf::detail::parseFileContent(input));
  check(pdf::detail::parseStream(input));
  return 0;
}

// libFuzzer entry for the aECG reader: any bytes as the content of an uploaded ".xml" file.
// Besides not crashing, a record that comes back must be one the API can send: finite samples only.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "logging/logging.hpp"
#include "logging/sink.hpp"
#include "xml/record_reader.hpp"

namespace {

class NullSink final : public logging::Sink {
 public:
  void Write(std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const logging::Logger log =
      logging::Logger(std::make_shared<NullSink>()).With("component", "xml_parser");
  auto record = xml::readRecord(std::string(reinterpret_cast<const char*>(data), size), log);
  if (!record) return 0;
  const dto::Signal& s = record->Signal;
  int present = 0;
  for (const dto::Lead* lead :
       {&s.I, &s.II, &s.III, &s.AVR, &s.AVL, &s.AVF, &s.V1, &s.V2, &s.V3, &s.V4, &s.V5, &s.V6}) {
    if (!lead->has_value()) continue;
    ++present;
    for (double sample : **lead) {
      if (!std::isfinite(sample)) __builtin_trap();
    }
  }
  if (present == 0) __builtin_trap();
  return 0;
}

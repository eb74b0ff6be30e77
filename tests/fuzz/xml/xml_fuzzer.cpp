// libFuzzer entry for the aECG reader: any bytes as the content of an uploaded ".xml" file.
// Besides not crashing, a record that comes back must be one the API can send: finite samples only;
// and the decoder, which hands digits texts to the digits reader itself, must decode exactly as when
// Expat reads every byte.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logging.hpp"
#include "logging/sink.hpp"
#include "xml/ecg_decoder.hpp"
#include "xml/record_reader.hpp"

namespace {

class NullSink final : public logging::Sink {
 public:
  void Write(std::string_view) override {}
};

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void CheckSameDecoding(std::string_view content) {
  const auto fast = xml::decodeEcg(content);
  const auto plain = xml::decodeEcgByExpatAlone(content);
  if (fast.has_value() != plain.has_value()) __builtin_trap();
  if (!plain) {
    if (fast.error().text() != plain.error().text()) __builtin_trap();
    return;
  }
  if (fast->PatientName != plain->PatientName || fast->TimeValue != plain->TimeValue) __builtin_trap();
  if (fast->Leads.size() != plain->Leads.size()) __builtin_trap();
  for (std::size_t i = 0; i < plain->Leads.size(); ++i) {
    const xml::EcgLead& a = fast->Leads[i];
    const xml::EcgLead& b = plain->Leads[i];
    if (a.Code != b.Code || a.Error.has_value() != b.Error.has_value()) __builtin_trap();
    if (b.Error && a.Error->text() != b.Error->text()) __builtin_trap();
    if (!SameBits(a.Samples, b.Samples)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const logging::Logger log =
      logging::Logger(std::make_shared<NullSink>()).With("component", "xml_parser");
  const std::string content(reinterpret_cast<const char*>(data), size);
  CheckSameDecoding(content);
  auto record = xml::readRecord(content, log);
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

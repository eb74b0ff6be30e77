#pragma once
// Writes aECG XML files shaped like a recorder's: a root in the HL7 v3 default namespace, the
// recording interval, the patient, and one rhythm series whose sequence set holds a time sequence and
// one sequence per requested lead code. Used by tests (round trips) and benchmarks (large files).

#include <cstdint>
#include <string>
#include <vector>

namespace xmltest {

// The twelve standard codes, in Signal order.
[[nodiscard]] const std::vector<std::string>& TwelveLeadCodes();

struct AecgOptions {
  std::size_t samples = 5000;  // per lead
  std::vector<std::string> codes = TwelveLeadCodes();
  std::string patientName = "Jane Doe";  // written as is: escape it yourself
  std::string highTime = "20240305140709";
  std::string scale = "5";  // microvolts per digit, written as the attribute text
  bool timeSequence = true;
  std::uint32_t variant = 1;
};

struct GeneratedAecg {
  std::string xml;
  std::vector<std::vector<int>> digits;  // per code, as written
};

[[nodiscard]] GeneratedAecg GenerateAecg(const AecgOptions& options);

}  // namespace xmltest

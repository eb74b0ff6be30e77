#pragma once
// Decodes aECG XML text into the few values the reader needs, in one pass with Expat.
//
// Elements are matched by local name (any namespace prefix or default namespace), case-sensitively,
// along fixed paths below the root element, whose own name is not tested:
//   PatientName  componentOf>timepointEvent>componentOf>subjectAssignment>subject>trialSubject>
//                subjectDemographicPerson>name            (its own character data)
//   TimeValue    effectiveTime>high                       (attribute "value")
//   Leads        component>series>component>sequenceSet>component, one per element in document order,
//                and below each: sequence>code (attribute "code"), sequence>value>scale (attribute
//                "value"), sequence>value>digits (its own character data, read into numbers as it
//                arrives, see digits_reader.hpp, and turned into samples when the lead ends).
// Character data is the text directly inside the element, entities resolved, nothing trimmed. A later
// match of the same path overwrites: text always, an attribute only where the later element has it.
// Leads whose code signalMember() does not know are dropped once their element ends.
//
// Only well-formed XML 1.0 in UTF-8 is accepted; parsing stops at the root's end tag and what follows
// is never looked at. No DTD or external entity is loaded, and Expat's guard against entity expansion
// attacks stays on.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "dto/dto.hpp"

namespace xml {

struct EcgLead {
  std::string Code;
  // The samples of the lead's last `digits` element at the lead's last scale, made when the lead
  // ends; or the first error met in turning its digits into samples.
  std::vector<double> Samples;
  std::optional<common::Error> Error;
};

struct Ecg {
  std::string PatientName;
  std::string TimeValue;
  std::vector<EcgLead> Leads;
};

// The Signal member that a lead code fills, compared byte for byte; nullptr for any other code.
[[nodiscard]] dto::Lead dto::Signal::*signalMember(std::string_view code);

// Decodes content that the caller writes straight into the parser's own buffer, so that a file read
// for decoding is held in memory once, not twice. One decoder decodes one document.
class Decoder;
class EcgDecoder {
 public:
  EcgDecoder();
  ~EcgDecoder();
  EcgDecoder(const EcgDecoder&) = delete;
  EcgDecoder& operator=(const EcgDecoder&) = delete;

  // Room for `size` bytes of content, or nullptr when it cannot be had (then use decodeEcg).
  [[nodiscard]] char* Buffer(std::size_t size);
  // Decodes the first `length` bytes written to Buffer(), as decodeEcg does.
  [[nodiscard]] common::Result<Ecg> Decode(std::size_t length);

 private:
  std::unique_ptr<Decoder> decoder_;
};

// Fails with the parser's message and position for malformed input, a declared encoding other than
// UTF-8, a declared version other than 1.0, or a scale "value" that is not a number (white space
// around it is trimmed first; an empty attribute gives 0).
[[nodiscard]] common::Result<Ecg> decodeEcg(std::string_view content);

}  // namespace xml

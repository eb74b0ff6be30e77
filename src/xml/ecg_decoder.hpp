#pragma once
// Decodes aECG XML text into the few values the reader needs, in one pass with Expat (which leaves the
// long digits texts to the digits reader, see decodeEcg).
//
// Elements are matched by local name (any namespace prefix or default namespace), case-sensitively,
// along fixed paths below the root element, whose own name is not tested:
//   PatientName  componentOf>timepointEvent>componentOf>subjectAssignment>subject>trialSubject>
//                subjectDemographicPerson>name            (its own character data)
//   TimeValue    effectiveTime>high                       (attribute "value")
//   Leads        component>series>component>sequenceSet>component, one per element in document order,
//                and below each: sequence>code (attribute "code"), sequence>value>scale (attribute
//                "value"), sequence>value>digits (its own character data, read into numbers, see
//                digits_reader.hpp, and turned into samples at the lead's scale when the lead ends).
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

// Fails with the parser's message and position for malformed input, a declared encoding other than
// UTF-8, a declared version other than 1.0, or a scale "value" that is not a number (white space
// around it is trimmed first; an empty attribute gives 0).
[[nodiscard]] common::Result<Ecg> decodeEcg(std::string_view content);

// The same, with Expat reading every byte itself. decodeEcg hands the text of `digits` elements to
// the digits reader directly, which must never change a result; this is what it is checked against.
[[nodiscard]] common::Result<Ecg> decodeEcgByExpatAlone(std::string_view content);

}  // namespace xml

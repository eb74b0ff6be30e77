#pragma once
// Small aECG documents built from parts, and a logger whose lines the test can read.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logging.hpp"
#include "logging/sink.hpp"
#include "support/log_sinks.hpp"

namespace xmltest {

using testsupport::BufferSink;

// The per-file logger the reader is given in production, writing into a buffer.
struct CapturedLog {
  std::shared_ptr<BufferSink> sink = std::make_shared<BufferSink>();
  logging::Logger log = logging::Logger(sink).With("component", "xml_parser").With("file", "records/t.xml");
};

inline constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// One lead sequence; `scale` is the whole scale element (or nothing).
inline std::string Lead(std::string_view code, std::string_view digits,
                        std::string_view scale = R"(<scale value="10" unit="uV"/>)") {
  return "<component><sequence><code code=\"" + std::string(code) + "\"/><value><origin value=\"0\"/>" +
         std::string(scale) + "<digits>" + std::string(digits) + "</digits></value></sequence></component>";
}

// Lead() for each of the twelve codes in order, the digits of lead i being `i+1`.
std::string TwelveLeads();

inline std::string Patient(std::string_view nameElement) {
  return "<componentOf><timepointEvent><componentOf><subjectAssignment><subject><trialSubject>"
         "<subjectDemographicPerson>" +
         std::string(nameElement) +
         "</subjectDemographicPerson></trialSubject></subject></subjectAssignment></componentOf>"
         "</timepointEvent></componentOf>";
}

inline std::string Series(std::string_view leads) {
  return "<component><series><component><sequenceSet>" + std::string(leads) +
         "</sequenceSet></component></series></component>";
}

inline std::string Time(std::string_view value) {
  return "<effectiveTime><low value=\"20240305140659\"/><high value=\"" + std::string(value) +
         "\"/></effectiveTime>";
}

// A whole document in the HL7 default namespace around `body`.
inline std::string Doc(std::string_view body, std::string_view decl = kDecl) {
  return std::string(decl) + "\n<AnnotatedECG xmlns=\"urn:hl7-org:v3\">" + std::string(body) +
         "</AnnotatedECG>\n";
}

// The usual valid document: time 20240305140709, patient "Jane Doe", the twelve leads.
inline std::string ValidDoc() {
  return Doc(Time("20240305140709") + Patient("<name>Jane Doe</name>") + Series(TwelveLeads()));
}

}  // namespace xmltest

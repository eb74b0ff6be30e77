/*
 * Builds an aECG XML document as one string and, alongside it, the integer digits written for each
 * lead, so that a test can compare what a reader decodes with what was written. The header, times,
 * patient and series wrapper are fixed text, with the options' high time, patient name and scale
 * pasted in as given. The optional time sequence comes first in the sequence set, then one
 * sequence per code in the order of options.codes. All digits come from one pseudo-random state
 * seeded by the variant, so equal options always give byte-equal output.
 */
#include "xml/aecg_generator.hpp"

#include <charconv>

namespace xmltest {

const std::vector<std::string>& TwelveLeadCodes() {
  static const std::vector<std::string> codes{"MDC_ECG_LEAD_I",   "MDC_ECG_LEAD_II",  "MDC_ECG_LEAD_III",
                                              "MDC_ECG_LEAD_AVR", "MDC_ECG_LEAD_AVL", "MDC_ECG_LEAD_AVF",
                                              "MDC_ECG_LEAD_V1",  "MDC_ECG_LEAD_V2",  "MDC_ECG_LEAD_V3",
                                              "MDC_ECG_LEAD_V4",  "MDC_ECG_LEAD_V5",  "MDC_ECG_LEAD_V6"};
  return codes;
}

GeneratedAecg GenerateAecg(const AecgOptions& options) {
  GeneratedAecg out;
  std::string& x = out.xml;
  // Six characters per sample covers the longest value the walk can write, such as -900, plus its
  // separating space; a larger file only makes the string grow.
  x.reserve(options.codes.size() * options.samples * 6 + 4096);
  x += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<AnnotatedECG xmlns=\"urn:hl7-org:v3\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
  x += "  <id root=\"61d1a24f-b47e-41aa-ae95-f8ac302f4eeb\"/>\n";
  x += "  <code code=\"93000\" codeSystem=\"2.16.840.1.113883.6.12\"/>\n";
  x += "  <effectiveTime>\n    <low value=\"20240305140659\"/>\n    <high value=\"" + options.highTime +
       "\"/>\n  </effectiveTime>\n";
  x += "  <componentOf><timepointEvent><componentOf><subjectAssignment><subject><trialSubject>\n";
  x += "    <id extension=\"S-001\"/>\n    <subjectDemographicPerson><name>" + options.patientName +
       "</name><administrativeGenderCode code=\"F\"/></subjectDemographicPerson>\n";
  x += "  </trialSubject></subject></subjectAssignment></componentOf></timepointEvent></componentOf>\n";
  x += "  <component>\n    <series>\n      <code code=\"RHYTHM\" codeSystem=\"2.16.840.1.113883.5.4\"/>\n";
  x += "      <component>\n        <sequenceSet>\n";
  if (options.timeSequence) {
    x += "          <component><sequence><code code=\"TIME_ABSOLUTE\" codeSystem=\"2.16.840.1.113883.5.4\"/>"
         "<value xsi:type=\"GLIST_TS\"><head value=\"20240305140659.000\"/>"
         "<increment value=\"0.002\" unit=\"s\"/></value></sequence></component>\n";
  }
  // The state is declared outside the lead loop, so it carries on from lead to lead and each lead
  // gets different digits; variant 0 gives a starting state of 1.
  std::uint32_t state = options.variant * 2654435761u + 1;
  for (const std::string& code : options.codes) {
    x += "          <component>\n            <sequence>\n              <code code=\"" + code +
         "\" codeSystem=\"2.16.840.1.113883.6.24\"/>\n";
    x += "              <value xsi:type=\"SLIST_PQ\">\n                <origin value=\"0\" unit=\"uV\"/>\n"
         "                <scale value=\"" +
         options.scale + "\" unit=\"uV\"/>\n                <digits>";
    // The lead's digits list is added before its samples, so out.digits[i] matches
    // options.codes[i] even when samples is 0.
    std::vector<int>& digits = out.digits.emplace_back();
    digits.reserve(options.samples);
    int level = 0;
    for (std::size_t i = 0; i < options.samples; ++i) {
      // A bounded random walk: values of a few digits with both signs, as real leads have.
      state = state * 1664525u + 1013904223u;
      // state >> 27 keeps the top five bits, 0 to 31, so each step moves the level by -16 to +15.
      level += static_cast<int>(state >> 27) - 16;
      // Halving once the level passes ±900 pulls it back toward zero, so every written value stays
      // within -900..900; for example 910 becomes 455 and -916 becomes -458.
      if (level > 900 || level < -900) level /= 2;
      digits.push_back(level);
      // Exactly one space goes between samples, with none at either end of the digits text.
      if (i) x += ' ';
      char buf[16];
      // Sixteen characters hold any int, so to_chars succeeds here and r.ptr marks the end of the
      // written number.
      const auto r = std::to_chars(buf, buf + sizeof buf, level);
      x.append(buf, r.ptr);
    }
    x += "</digits>\n              </value>\n            </sequence>\n          </component>\n";
  }
  x += "        </sequenceSet>\n      </component>\n    </series>\n  </component>\n</AnnotatedECG>\n";
  return out;
}

}  // namespace xmltest

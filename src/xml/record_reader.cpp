/*
 * Turns decoded aECG values into a Record. readRecord decodes the text and hands the result to
 * recordFromDecoded, which fills the patient name, the record time and then the leads, stopping at
 * the first failure.
 */
#include "xml/record_reader.hpp"

#include <utility>

#include "xml/ecg_decoder.hpp"
#include "xml/hl7_time.hpp"

namespace xml {

common::Result<dto::Record> readRecord(std::string_view content, const logging::Logger& log) {
  return recordFromDecoded(decodeEcg(content), log);
}

common::Result<dto::Record> recordFromDecoded(common::Result<Ecg> ecg, const logging::Logger& log) {
  if (!ecg) {
    log.Error("Can not parse XML: " + ecg.error().text());
    return std::unexpected(std::move(ecg.error()));
  }

  dto::Record record;
  record.Metadata.PatientName = std::move(ecg->PatientName);
  auto time = parseHl7Time(ecg->TimeValue);
  if (!time) {
    log.Error("Can not extract record time: " + time.error().text());
    return std::unexpected(std::move(time.error()));
  }
  record.Metadata.RecordTime = *time;

  int leads = 0;
  for (EcgLead& lead : ecg->Leads) {
    const auto member = signalMember(lead.Code);
    // Unknown codes are skipped before their error is looked at, so a bad lead that fills no
    // member never fails the record.
    if (!member) continue;
    if (lead.Error) {
      log.Error("Can not extract signal: " + lead.Error->text());
      return std::unexpected(std::move(*lead.Error));
    }
    (record.Signal.*member).emplace(std::move(lead.Samples));
    ++leads;
  }
  // Each known lead counts, duplicates included: a repeated code is counted twice, and the later
  // lead replaces the earlier one's samples.
  if (leads != 12) return common::Fail("XML file must contain 12 leads");
  return record;
}

}  // namespace xml

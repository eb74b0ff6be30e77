#include "xml/ecg_decoder.hpp"

#include <expat.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "xml/values.hpp"

namespace xml {
namespace {

// Separates a namespace URI from the local name in the names Expat reports. U+0001 cannot occur in
// an XML 1.0 document, not even as a character reference, so it never clashes with a real URI.
constexpr char kNamespaceSeparator = '\x01';

// Expat is fed in slices so that its own buffer stays small beside the file held in memory.
constexpr std::size_t kSliceSize = 64 * 1024;

// The element paths as a tree; every open element is one of these, or Other when no path goes there.
enum class Node : std::int8_t {
  Other,
  Root,
  SubjectOf,  // componentOf
  TimepointEvent,
  TimepointComponentOf,
  SubjectAssignment,
  Subject,
  TrialSubject,
  DemographicPerson,
  Name,
  EffectiveTime,
  High,
  SeriesComponent,
  Series,
  SetComponent,
  SequenceSet,
  Lead,
  Sequence,
  Code,
  Value,
  Scale,
  Digits,
};

struct Step {
  Node parent;
  const char* local;
  Node child;
};

constexpr std::array kSteps{
    Step{Node::Root, "componentOf", Node::SubjectOf},
    Step{Node::Root, "effectiveTime", Node::EffectiveTime},
    Step{Node::Root, "component", Node::SeriesComponent},
    Step{Node::SubjectOf, "timepointEvent", Node::TimepointEvent},
    Step{Node::TimepointEvent, "componentOf", Node::TimepointComponentOf},
    Step{Node::TimepointComponentOf, "subjectAssignment", Node::SubjectAssignment},
    Step{Node::SubjectAssignment, "subject", Node::Subject},
    Step{Node::Subject, "trialSubject", Node::TrialSubject},
    Step{Node::TrialSubject, "subjectDemographicPerson", Node::DemographicPerson},
    Step{Node::DemographicPerson, "name", Node::Name},
    Step{Node::EffectiveTime, "high", Node::High},
    Step{Node::SeriesComponent, "series", Node::Series},
    Step{Node::Series, "component", Node::SetComponent},
    Step{Node::SetComponent, "sequenceSet", Node::SequenceSet},
    Step{Node::SequenceSet, "component", Node::Lead},
    Step{Node::Lead, "sequence", Node::Sequence},
    Step{Node::Sequence, "code", Node::Code},
    Step{Node::Sequence, "value", Node::Value},
    Step{Node::Value, "scale", Node::Scale},
    Step{Node::Value, "digits", Node::Digits},
};

const char* localName(const XML_Char* name) {
  const char* sep = std::strrchr(name, kNamespaceSeparator);
  return sep ? sep + 1 : name;
}

Node childOf(Node parent, const XML_Char* name) {
  if (parent == Node::Other) return Node::Other;
  const char* local = nullptr;
  for (const Step& step : kSteps) {
    if (step.parent != parent) continue;
    if (!local) local = localName(name);
    if (std::strcmp(step.local, local) == 0) return step.child;
  }
  return Node::Other;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Expat switches to UTF-16 on a UTF-16 byte order mark or a NUL among the first two bytes, even when
// told the document is UTF-8. Neither can start a UTF-8 document, so such content is refused up front.
bool looksLikeUtf16(std::string_view content) {
  if (content.size() < 2) return false;
  const auto b0 = static_cast<unsigned char>(content[0]);
  const auto b1 = static_cast<unsigned char>(content[1]);
  return b0 == 0 || b1 == 0 || (b0 == 0xFE && b1 == 0xFF) || (b0 == 0xFF && b1 == 0xFE);
}

common::Result<double> parseScale(std::string_view value) {
  if (value.empty()) return 0.0;
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t begin = value.find_first_not_of(kSpace);
  const std::size_t end = value.find_last_not_of(kSpace);
  const std::string_view trimmed =
      begin == std::string_view::npos ? std::string_view{} : value.substr(begin, end - begin + 1);
  auto number = parseNumber(trimmed);
  if (!number) return common::Fail(common::Error::Wrap("invalid scale value", std::move(number.error())));
  return number;
}

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

class Decoder {
 public:
  Decoder() : parser_(XML_ParserCreateNS("UTF-8", kNamespaceSeparator)) {}

  common::Result<Ecg> Run(std::string_view content) {
    if (!parser_) return common::Fail("out of memory");
    if (looksLikeUtf16(content))
      return common::Fail("line 1, column 0: not UTF-8: the content starts like UTF-16");
    XML_Parser p = parser_.get();
    XML_SetUserData(p, this);
    XML_SetXmlDeclHandler(p, &Decoder::onXmlDecl);
    XML_SetElementHandler(p, &Decoder::onStart, &Decoder::onEnd);

    std::size_t offset = 0;
    do {
      const std::size_t size = std::min(kSliceSize, content.size() - offset);
      const bool last = offset + size == content.size();
      const XML_Status status = XML_Parse(p, content.data() + offset, static_cast<int>(size), last);
      offset += size;
      if (error_) return common::Fail(std::move(*error_));
      if (rootClosed_) return std::move(ecg_);
      if (status != XML_STATUS_OK) return common::Fail(at(XML_ErrorString(XML_GetErrorCode(p))));
    } while (offset < content.size());
    // Unreachable for a final slice: Expat reports an unfinished document as an error.
    return common::Fail(at("no root element end"));
  }

 private:
  std::string at(std::string_view message) const {
    XML_Parser p = parser_.get();
    return "line " + std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(p)) + ": " + std::string(message);
  }

  void fail(std::string message) {
    if (error_) return;
    error_ = common::Error(at(message));
    XML_StopParser(parser_.get(), XML_FALSE);
  }

  static void onXmlDecl(void* self, const XML_Char* version, const XML_Char* encoding, int) {
    auto& d = *static_cast<Decoder*>(self);
    if (version && std::strcmp(version, "1.0") != 0) {
      d.fail("unsupported XML version " + quoteForMessage(version));
    } else if (encoding && !equalsIgnoringAsciiCase(encoding, "UTF-8")) {
      d.fail("unsupported encoding " + quoteForMessage(encoding));
    }
  }

  static void onStart(void* self, const XML_Char* name, const XML_Char** atts) {
    auto& d = *static_cast<Decoder*>(self);
    const Node node = d.open_.empty() ? Node::Root : childOf(d.open_.back(), name);
    d.open_.push_back(node);
    switch (node) {
      case Node::Name:
        d.ecg_.PatientName.clear();
        break;
      case Node::High:
        d.takeAttribute(atts, "value", d.ecg_.TimeValue);
        break;
      case Node::Lead:
        d.ecg_.Leads.emplace_back();
        break;
      case Node::Code:
        d.takeAttribute(atts, "code", d.ecg_.Leads.back().Code);
        break;
      case Node::Scale:
        d.takeScale(atts);
        break;
      case Node::Digits:
        d.ecg_.Leads.back().Values.clear();
        break;
      default:
        break;
    }
    d.followText();
  }

  static void onEnd(void* self, const XML_Char*) {
    auto& d = *static_cast<Decoder*>(self);
    const Node node = d.open_.back();
    d.open_.pop_back();
    if (node == Node::Lead && !signalMember(d.ecg_.Leads.back().Code)) {
      // The lead is final now; digits of a code that fills no member would only take up memory.
      std::string().swap(d.ecg_.Leads.back().Values);
    }
    if (d.open_.empty()) {
      d.rootClosed_ = true;
      XML_StopParser(d.parser_.get(), XML_FALSE);
      return;
    }
    d.followText();
  }

  static void onText(void* self, const XML_Char* text, int length) {
    static_cast<Decoder*>(self)->text_->append(text, static_cast<std::size_t>(length));
  }

  // Character data is wanted only directly inside `name` and `digits`; everywhere else Expat is told
  // not to report it at all.
  void followText() {
    const Node node = open_.back();
    if (node == Node::Name) {
      text_ = &ecg_.PatientName;
    } else if (node == Node::Digits) {
      text_ = &ecg_.Leads.back().Values;
    } else {
      text_ = nullptr;
    }
    XML_SetCharacterDataHandler(parser_.get(), text_ ? &Decoder::onText : nullptr);
  }

  // Every attribute with this local name is applied in order, as a repeated element would be.
  static void takeAttribute(const XML_Char** atts, const char* local, std::string& into) {
    for (; atts[0]; atts += 2) {
      if (std::strcmp(localName(atts[0]), local) == 0) into = atts[1];
    }
  }

  void takeScale(const XML_Char** atts) {
    for (; atts[0]; atts += 2) {
      if (std::strcmp(localName(atts[0]), "value") != 0) continue;
      auto scale = parseScale(atts[1]);
      if (!scale) return fail(scale.error().text());
      ecg_.Leads.back().Scale = *scale;
    }
  }

  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser_;
  std::vector<Node> open_;
  Ecg ecg_;
  std::string* text_ = nullptr;
  std::optional<common::Error> error_;
  bool rootClosed_ = false;
};

}  // namespace

dto::Lead dto::Signal::*signalMember(std::string_view code) {
  struct Entry {
    std::string_view code;
    dto::Lead dto::Signal::*member;
  };
  static constexpr std::array<Entry, 12> kCodes{{
      {"MDC_ECG_LEAD_I", &dto::Signal::I},
      {"MDC_ECG_LEAD_II", &dto::Signal::II},
      {"MDC_ECG_LEAD_III", &dto::Signal::III},
      {"MDC_ECG_LEAD_AVR", &dto::Signal::AVR},
      {"MDC_ECG_LEAD_AVL", &dto::Signal::AVL},
      {"MDC_ECG_LEAD_AVF", &dto::Signal::AVF},
      {"MDC_ECG_LEAD_V1", &dto::Signal::V1},
      {"MDC_ECG_LEAD_V2", &dto::Signal::V2},
      {"MDC_ECG_LEAD_V3", &dto::Signal::V3},
      {"MDC_ECG_LEAD_V4", &dto::Signal::V4},
      {"MDC_ECG_LEAD_V5", &dto::Signal::V5},
      {"MDC_ECG_LEAD_V6", &dto::Signal::V6},
  }};
  for (const Entry& entry : kCodes) {
    if (entry.code == code) return entry.member;
  }
  return nullptr;
}

common::Result<Ecg> decodeEcg(std::string_view content) { return Decoder().Run(content); }

}  // namespace xml

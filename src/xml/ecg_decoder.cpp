#include "xml/ecg_decoder.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "xml/digits_reader.hpp"
#include "xml/samples.hpp"
#include "xml/values.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xml {
namespace {

// Separates a namespace URI from the local name in the names Expat reports. U+0001 cannot occur in
// an XML 1.0 document, not even as a character reference, so it never clashes with a real URI.
constexpr char kNamespaceSeparator = '\x01';

// Expat takes content in as few calls as possible: cut at arbitrary points, even every 256 KiB, a
// 12-lead file takes about 1.7 times as long (Expat 2.5 is that much slower on buffers not marked
// final that end inside character data). The cuts made to hand digits over come right after a start
// tag, where Expat has nothing left pending. Only content beyond what one call can take (an int's
// range) is cut anywhere else.
constexpr std::size_t kSliceSize = std::size_t{1} << 30;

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

// Where the next slice for Expat ends: just after the '>' that follows the next "digits" not
// preceded by '/' (so not a plain end tag), or at the end. A cut that is not after a digits start tag
// (the word in a comment, a longer name, a '>' in an attribute value) only costs one more call.
std::size_t afterDigitsStartTag(std::string_view content, std::size_t from) {
  constexpr std::string_view kWord = "digits";
  for (std::size_t at = content.find(kWord, from); at != std::string_view::npos;
       at = content.find(kWord, at + kWord.size())) {
    if (at > 0 && content[at - 1] == '/') continue;
    const std::size_t close = content.find('>', at + kWord.size());
    return close == std::string_view::npos ? content.size() : close + 1;
  }
  return content.size();
}

// How many bytes at the start of `text` are plain: a space or one of "+,-./0123456789". Character
// data of such bytes is passed on by Expat exactly as it stands.
std::size_t plainTextLength(std::string_view text) {
  const char* const begin = text.data();
  const char* p = begin;
  const char* const end = p + text.size();
#if defined(__SSE2__)
  const __m128i plus = _mm_set1_epi8('+');
  const __m128i span = _mm_set1_epi8('9' - '+');
  const __m128i space = _mm_set1_epi8(' ');
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i offset = _mm_sub_epi8(bytes, plus);
    const __m128i plain = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(offset, span), offset),
                                       _mm_cmpeq_epi8(bytes, space));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
    if (mask != 0xFFFF) return static_cast<std::size_t>(p - begin) + std::countr_one(mask);
  }
#endif
  for (; p < end; ++p) {
    if (*p != ' ' && (*p < '+' || *p > '9')) break;
  }
  return static_cast<std::size_t>(p - begin);
}

struct ParserDeleter {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

class Decoder {
 public:
  Decoder() : parser_(XML_ParserCreateNS("UTF-8", kNamespaceSeparator)) {}

  // Expat reads every byte of the content.
  common::Result<Ecg> Run(std::string_view content) {
    if (auto ready = start(content); !ready) return std::unexpected(std::move(ready.error()));
    return finish(parse(content, true));
  }

  // The same result, but the text of a `digits` element, almost all of an aECG file, goes straight
  // to the digits reader when Expat would hand it over unchanged. Expat is given the content in
  // slices that end with a start tag naming `digits`; when that tag opened a digits element, the
  // element's text up to the next '<' is read here and Expat goes on from that '<', seeing an element
  // with no text. Only text of plain bytes (see plainTextLength) is taken: Expat reports those as they
  // stand, with no references to resolve, no line ends to normalise and nothing to check. Any other
  // text is left to Expat. Expat never sees the bytes taken, so the line and column in its errors
  // would be off: on any error the caller decodes again with Run.
  //
  // A cut that opens no digits element may leave Expat inside an unfinished token, which it reads
  // again from its start with the next slice. So that no content can make that quadratic (a long
  // comment full of "digits>"), after a few such cuts in a row the rest goes to Expat in one piece.
  common::Result<Ecg> RunHandingOverDigits(std::string_view content) {
    if (auto ready = start(content); !ready) return std::unexpected(std::move(ready.error()));
    constexpr int kMissesInARow = 8;
    std::size_t done = 0;     // bytes of content dealt with
    std::size_t toExpat = 0;  // of those, bytes Expat has seen
    int misses = 0;           // cuts in a row that opened no digits element
    while (true) {
      const std::size_t cut = misses < kMissesInARow ? afterDigitsStartTag(content, done) : content.size();
      const bool last = cut == content.size();
      const XML_Status status = parse(content.substr(done, cut - done), last);
      toExpat += cut - done;
      done = cut;
      if (last || status != XML_STATUS_OK || error_ || rootClosed_) return finish(status);
      if (open_.empty() || open_.back() != Node::Digits || digitsTextAt_ != toExpat) {
        ++misses;
        continue;
      }
      misses = 0;
      const std::size_t text = plainTextLength(content.substr(done));
      if (done + text < content.size() && content[done + text] == '<') {
        handedDigits_ = content.substr(done, text);
        done += text;
      }
    }
  }

 private:
  // Hands content to Expat, in more than one call only when it is longer than one call can take.
  XML_Status parse(std::string_view content, bool last) {
    while (true) {
      const std::size_t size = std::min(kSliceSize, content.size());
      const bool final = last && size == content.size();
      const XML_Status status = XML_Parse(parser_.get(), content.data(), static_cast<int>(size), final);
      content.remove_prefix(size);
      if (content.empty() || status != XML_STATUS_OK || error_ || rootClosed_) return status;
    }
  }

  common::Status start(std::string_view content) {
    if (!parser_) return common::Fail("out of memory");
    if (looksLikeUtf16(content))
      return common::Fail("line 1, column 0: not UTF-8: the content starts like UTF-16");
    XML_Parser p = parser_.get();
    XML_SetUserData(p, this);
    XML_SetXmlDeclHandler(p, &Decoder::onXmlDecl);
    XML_SetElementHandler(p, &Decoder::onStart, &Decoder::onEnd);
    return {};
  }

  common::Result<Ecg> finish(XML_Status status) {
    if (error_) return common::Fail(std::move(*error_));
    if (rootClosed_) return std::move(ecg_);
    if (status != XML_STATUS_OK) return common::Fail(at(XML_ErrorString(XML_GetErrorCode(parser_.get()))));
    // Not reached: Expat reports a final buffer that ends inside the document as an error.
    return common::Fail(at("no element found"));
  }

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
        d.scale_ = 0;
        d.hasDigits_ = false;
        d.handedDigits_.reset();
        d.leadDigits_.reset();
        break;
      case Node::Code:
        d.takeAttribute(atts, "code", d.ecg_.Leads.back().Code);
        break;
      case Node::Scale:
        d.takeScale(atts);
        break;
      case Node::Digits:
        d.digits_.Reset();
        d.handedDigits_.reset();
        d.leadDigits_.reset();
        d.hasDigits_ = true;
        d.digitsTextAt_ = static_cast<std::size_t>(XML_GetCurrentByteIndex(d.parser_.get()) +
                                                   XML_GetCurrentByteCount(d.parser_.get()));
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
    if (node == Node::Digits) {
      // Text handed over whole is read when the lead's scale is final; any other is read by now.
      d.leadDigits_ = d.handedDigits_;
      d.handedDigits_.reset();
      if (!d.leadDigits_) d.digits_.End();
    } else if (node == Node::Lead) {
      d.endLead();
    }
    if (d.open_.empty()) {
      d.rootClosed_ = true;
      XML_StopParser(d.parser_.get(), XML_FALSE);
      return;
    }
    d.followText();
  }

  static void onName(void* self, const XML_Char* text, int length) {
    static_cast<Decoder*>(self)->ecg_.PatientName.append(text, static_cast<std::size_t>(length));
  }

  static void onDigits(void* self, const XML_Char* text, int length) {
    auto& d = *static_cast<Decoder*>(self);
    // More text after a child element: what was handed over comes first.
    if (d.handedDigits_) {
      d.digits_.Feed(*d.handedDigits_);
      d.handedDigits_.reset();
    }
    d.digits_.Feed(std::string_view(text, static_cast<std::size_t>(length)));
  }

  // Character data is wanted only directly inside `name` and `digits`; everywhere else Expat is told
  // not to report it at all.
  void followText() {
    const Node node = open_.back();
    XML_SetCharacterDataHandler(parser_.get(), node == Node::Name     ? &Decoder::onName
                                               : node == Node::Digits ? &Decoder::onDigits
                                                                      : nullptr);
  }

  // The lead is final now. One whose code fills no member is passed over by the reader: keeping it
  // would only take up memory (many empty sequences would cost far more than their bytes).
  void endLead() {
    EcgLead& lead = ecg_.Leads.back();
    if (!signalMember(lead.Code)) {
      ecg_.Leads.pop_back();
    } else if (leadDigits_) {
      // The scale is final now, so the text goes straight into samples.
      digits_.ResetForSamples(scale_);
      digits_.Feed(*leadDigits_);
      digits_.End();
      if (digits_.Error()) {
        lead.Error = *digits_.Error();
      } else {
        lead.Samples.assign(digits_.Numbers().begin(), digits_.Numbers().end());
      }
    } else if (!hasDigits_) {
      lead.Error = common::Error("invalid number \"\" (no digits)");
    } else if (auto samples = numbersToSamples(digits_.Numbers(), digits_.Error(), scale_)) {
      lead.Samples = std::move(*samples);
    } else {
      lead.Error = std::move(samples.error());
    }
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
      scale_ = *scale;
    }
  }

  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser_;
  std::vector<Node> open_;
  Ecg ecg_;
  DigitsReader digits_;     // the digits of the lead being read
  double scale_ = 0;        // and its scale
  bool hasDigits_ = false;  // it has a `digits` element
  std::size_t digitsTextAt_ = 0;  // where in what Expat has seen the last digits element's text begins
  // The text of the open digits element, taken from the content without Expat (see
  // RunHandingOverDigits) and not yet read; once the element has ended, the lead's whole digits text.
  std::optional<std::string_view> handedDigits_;
  std::optional<std::string_view> leadDigits_;
  std::optional<common::Error> error_;
  bool rootClosed_ = false;
};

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

common::Result<Ecg> decodeEcg(std::string_view content) {
  auto ecg = Decoder().RunHandingOverDigits(content);
  if (ecg) return ecg;
  return Decoder().Run(content);
}

common::Result<Ecg> decodeEcgByExpatAlone(std::string_view content) { return Decoder().Run(content); }

}  // namespace xml

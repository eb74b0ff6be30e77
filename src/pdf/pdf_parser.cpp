// Parse and the file scan: the last cross-reference table gives the objects' offsets, the longest
// object stream is the page drawing. This is no general PDF parser: it reads the recorders' own
// layout (classic table, objects in table order, "stream" at a line start followed by CR LF and a
// two-byte zlib header) and nothing tries to recover from another one.
#include "pdf/pdf_parser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "pdf/pdf_internal.hpp"

namespace pdf {
namespace detail {
namespace {

struct Candidate {
  long long start = 0;  // first data byte: the line feed before "stream" plus 11
  long long end = 0;    // where "endstream" begins
  bool flate = false;
  [[nodiscard]] long long span() const { return end - start; }
};

constexpr std::string_view kEndstream = "endstream";
constexpr std::string_view kStreamKeyword = "\nstream";
// The line feed, "stream", CR LF and the two-byte zlib header stand in front of the data.
constexpr long long kDataOffset = 11;
// "endstream" is looked for at the positions end-21 to end-1.
constexpr long long kEndstreamWindow = 21;

class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int fd() const { return fd_; }

 private:
  int fd_;
};

std::string systemError(std::string_view what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + std::strerror(err);
}

common::Result<std::string> readWholeFile(const std::string& path) {
  File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd() < 0) return common::Fail(systemError("open", path, errno));
  // Read straight into the result; the size is a hint, as a file being uploaded may still grow.
  struct stat info {};
  std::size_t capacity = 65536;
  if (::fstat(file.fd(), &info) == 0 && info.st_size > 0)
    capacity = static_cast<std::size_t>(info.st_size) + 1;
  std::string content;
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      content.resize_and_overwrite(filled == 0 ? capacity : filled * 2,
                                   [](char*, std::size_t n) { return n; });
    }
    const ssize_t got = ::read(file.fd(), content.data() + filled, content.size() - filled);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return common::Fail(systemError("read", path, errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  return content;
}

// The last section's "xref" and "trailer" line indices and the offset after "startxref"; 0 is unset.
struct TableBounds {
  std::size_t xrefIndex = 0;
  std::size_t trailerIndex = 0;
  long long startXrefIndex = 0;
};

common::Result<TableBounds> findLastTable(const std::vector<std::string_view>& fileStrings) {
  TableBounds bounds;
  for (std::size_t i = fileStrings.size(); i-- > 0;) {
    if (bounds.xrefIndex != 0 && bounds.trailerIndex != 0 && bounds.startXrefIndex != 0) break;
    const std::string_view text = fileStrings[i];
    if (text == "xref") {
      bounds.xrefIndex = i;
    } else if (text == "trailer") {
      bounds.trailerIndex = i;
    } else if (text == "startxref") {
      // "%%EOF" is the last line, so a line always follows.
      auto offset = parseInteger(i + 1 < fileStrings.size() ? fileStrings[i + 1] : std::string_view{});
      if (!offset) return common::Fail(std::move(offset.error()));
      bounds.startXrefIndex = *offset;
    }
  }
  return bounds;
}

// The offsets of the in-use entries ("offset generation n"), in table order. Only entries ending in
// CR LF or in a bare LF without a blank before it split into exactly three fields.
std::vector<long long> readObjectIndices(const std::vector<std::string_view>& fileStrings,
                                         const TableBounds& bounds) {
  std::vector<long long> objectIndices;
  for (std::size_t i = bounds.xrefIndex + 1; i < bounds.trailerIndex; ++i) {
    std::array<std::string_view, 5> fields;
    if (splitFields(fileStrings[i], fields) != 3 || fields[2] != "n") continue;
    if (auto offset = parseInteger(fields[0])) objectIndices.push_back(*offset);
  }
  return objectIndices;
}

// The object between `start` and `end` as a stream candidate. Offsets come from the file as they
// stand, so either may lie outside it or in the wrong order; only bytes inside the file are looked at.
std::optional<Candidate> findCandidate(std::string_view content, long long start, long long end) {
  const auto size = static_cast<long long>(content.size());
  // Also keeps the arithmetic below clear of overflow for offsets near the integer limits.
  if (end <= 0 || end > size + kEndstreamWindow) return std::nullopt;
  std::optional<long long> endstreamAt;
  for (long long p = std::max(end - kEndstreamWindow, 0LL); p <= end - 1; ++p) {
    if (p + static_cast<long long>(kEndstream.size()) > size) break;
    if (content.compare(static_cast<std::size_t>(p), kEndstream.size(), kEndstream) == 0) {
      endstreamAt = p;
      break;
    }
  }
  if (!endstreamAt) return std::nullopt;

  // The whole "\nstream" must lie in [start, end-1).
  const long long from = std::max(start, 0LL);
  const long long to = std::min(*endstreamAt - 1, size);
  if (to - from < static_cast<long long>(kStreamKeyword.size())) return std::nullopt;
  const std::string_view range =
      content.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  const std::size_t keyword = range.find(kStreamKeyword);
  if (keyword == std::string_view::npos) return std::nullopt;

  Candidate candidate;
  candidate.start = from + static_cast<long long>(keyword) + kDataOffset;
  candidate.end = *endstreamAt;
  candidate.flate = range.substr(0, keyword).find("FlateDecode") != std::string_view::npos;
  return candidate;
}

}  // namespace

const logging::Logger& logger() {
  static const logging::Logger componentLogger = logging::ComponentLogger("pdf_parser");
  return componentLogger;
}

common::Result<dto::Record> parseFileContent(std::string_view fileContent) {
  const std::vector<std::string_view> fileStrings = readStrings(fileContent);
  if (fileStrings.empty() || fileStrings.back() != "%%EOF") return common::Fail("unexpected end of file");

  auto bounds = findLastTable(fileStrings);
  if (!bounds) return common::Fail(std::move(bounds.error()));
  const std::vector<long long> objectIndices = readObjectIndices(fileStrings, *bounds);

  // The first of several candidates with the largest span wins.
  std::optional<Candidate> chosen;
  for (std::size_t i = 0; i < objectIndices.size(); ++i) {
    const long long end = i + 1 < objectIndices.size() ? objectIndices[i + 1] : bounds->startXrefIndex;
    auto candidate = findCandidate(fileContent, objectIndices[i], end);
    if (candidate && (!chosen || candidate->span() > chosen->span())) chosen = candidate;
  }
  if (!chosen) return common::Fail("no object stream found");
  // The byte right in front of "endstream" (the LF of its line) is not part of the data.
  if (chosen->start > chosen->end - 1) return common::Fail("object stream ends before its data begins");
  const std::string_view data = fileContent.substr(static_cast<std::size_t>(chosen->start),
                                                   static_cast<std::size_t>(chosen->end - 1 - chosen->start));
  if (!chosen->flate) return parseStream(data);

  std::string inflated;
  if (auto status = decompress(data, inflated); !status && status.error().text() != kInflateInputEnded) {
    return common::Fail(std::move(status.error()));
  }
  return parseStream(inflated);
}

}  // namespace detail

common::Result<dto::Record> Parse(const std::string& filePath) {
  auto content = detail::readWholeFile(filePath);
  if (!content) {
    detail::logger().Error("Can not open file: " + content.error().text());
    return common::Fail(std::move(content.error()));
  }
  return detail::parseFileContent(*content);
}

}  // namespace pdf

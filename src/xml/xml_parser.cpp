#include "xml/xml_parser.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "logging/logging.hpp"
#include "xml/record_reader.hpp"

namespace xml {
namespace {

// Made with the other component loggers before main runs, and only read afterwards.
const logging::Logger kComponentLogger = logging::ComponentLogger("xml_parser");

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the whole file. A file that grows while it is read (an upload in progress) is read up to the
// size it had when opened: it fails to decode and is read again on a later listing.
common::Result<std::string> readWholeFile(const std::string& path) {
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return common::Fail("open " + path + ": " + std::strerror(errno));
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0)
    return common::Fail("stat " + path + ": " + std::strerror(errno));
  // fopen opens a directory on Linux, and its size says nothing about its bytes.
  if (S_ISDIR(info.st_mode)) return common::Fail("read " + path + ": " + std::strerror(EISDIR));

  std::string content;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    // Sized once and filled by fread, without first being cleared.
    const auto size = static_cast<std::size_t>(info.st_size);
    content.resize_and_overwrite(size, [&](char* buffer, std::size_t) {
      std::size_t got = 0;
      while (got < size) {
        const std::size_t n = std::fread(buffer + got, 1, size - got, file.get());
        if (n == 0) break;
        got += n;
      }
      return got;
    });
  } else {
    char chunk[64 * 1024];
    while (true) {
      const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
      content.append(chunk, n);
      if (n < sizeof chunk) break;
    }
  }
  if (std::ferror(file.get())) return common::Fail("read " + path + ": " + std::strerror(errno));
  return content;
}

}  // namespace

common::Result<dto::Record> Parse(const std::string& filePath) {
  const logging::Logger log = kComponentLogger.With("file", filePath);
  auto content = readWholeFile(filePath);
  if (!content) {
    log.Error("Can not read file: " + content.error().text());
    return std::unexpected(std::move(content.error()));
  }
  return readRecord(*content, log);
}

}  // namespace xml

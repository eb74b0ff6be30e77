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
  // Only a hint: the file may still be growing while a recorder uploads it.
  if (S_ISREG(info.st_mode) && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  while (true) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    content.append(buffer, n);
    if (n < sizeof buffer) break;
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
  return readRecord(std::move(*content), log);
}

}  // namespace xml

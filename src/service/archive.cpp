// The archive: moving one file of records into archive/<year>/<month>/, and the removal of a record.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "service/filestat.hpp"
#include "service/localtime.hpp"
#include "service/record_service.hpp"

namespace service {
namespace {

// Only such a name is ever joined to a path: anything else could reach outside records. A NUL byte
// (which no file name holds) would end the path early at the system call and name another file.
bool IsBareFileName(std::string_view name) {
  static constexpr std::string_view kSeparatorsAndNul("/\\\0", 3);
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(kSeparatorsAndNul) == std::string_view::npos;
}

}  // namespace

common::Status Store::moveToArchive(std::string_view fileName) {
  const auto fail = [&](std::string_view message, common::Error error) -> common::Status {
    log_.With("file", fileName).Error(std::string(message) + error.text());
    return common::Fail(std::move(error));
  };

  if (!IsBareFileName(fileName)) {
    return fail("Can not read file attributes: ",
                common::Error("not a file name in records: " + std::string(std::strerror(ENOENT))));
  }
  const std::string source = recordsPath(fileName);
  auto times = GetFileTimes(source);
  if (!times) return fail("Can not read file attributes: ", std::move(times.error()));

  // The folder follows the last-write time alone, not the later creation time that decided the roll-over.
  const YearMonth when = LocalYearMonth(times->lastWrite);
  char yearText[16];
  char monthText[4];
  std::snprintf(yearText, sizeof yearText, "%04d", when.year);
  std::snprintf(monthText, sizeof monthText, "%02u", when.month);

  const std::string yearDir = archiveDir_ + "/" + yearText;
  const std::string monthDir = yearDir + "/" + monthText;
  for (const std::string* dir : {&yearDir, &monthDir}) {
    bool exists = false;
    if (auto made = MakeDirectory(*dir, exists); !made) {
      return fail("Can not create directory: ", std::move(made.error()));
    }
  }

  std::string target = monthDir;
  target += '/';
  target += fileName;
  if (auto moved = RenameNoReplace(source, target); !moved) {
    return fail("Can not move file: ", std::move(moved.error()));
  }
  return {};
}

void Store::DeleteRecord(std::string_view fileName) {
  std::lock_guard lock(mu_);
  // The client learns the outcome from the listing that answers the removal, so the result is not used.
  (void)moveToArchive(fileName);
  if (const auto it = cache_.find(fileName); it != cache_.end()) cache_.erase(it);
}

}  // namespace service

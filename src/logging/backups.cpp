/*
 * Builds and reads back the timestamped names of log backups and decides which backups to delete.
 * FormatBackupTime and BackupPath produce the names. ParseBackupTime accepts only the exact width
 * and separators FormatBackupTime writes. CleanBackups lists the log's directory, keeps the
 * entries whose names parse, and passes them to BackupsToRemove, which applies the count and age
 * limits.
 */
#include "logging/backups.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace logging {
namespace {

constexpr std::size_t kTimeLength = 23;  // YYYY-MM-DDThh-mm-ss.mmm

// Reads exactly `width` decimal digits at text[pos].
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width) {
  // There is no bounds check; callers pass positions inside a string already checked to be
  // kTimeLength long.
  int value = 0;
  for (std::size_t k = pos; k < pos + width; ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
    value = value * 10 + (text[k] - '0');
  }
  return value;
}

std::optional<Millis> parseTime(std::string_view t) {
  if (t.size() != kTimeLength) return std::nullopt;
  for (auto [pos, sep] :
       {std::pair<std::size_t, char>{4, '-'}, {7, '-'}, {10, 'T'}, {13, '-'}, {16, '-'}, {19, '.'}}) {
    if (t[pos] != sep) return std::nullopt;
  }
  const auto year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
  const auto hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  const auto milli = digits(t, 20, 3);
  if (!year || !month || !day || !hour || !minute || !second || !milli) return std::nullopt;
  // Hour, minute and second are range-checked here, and a second of 60 is refused. Month and day
  // are checked by date.ok() below, so month 13 or day 30 of February fails there.
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  // Gives milliseconds since the epoch in UTC; a time part "01-02-03.004" adds 1 h, 2 min, 3 s and
  // 4 ms to the day's midnight.
  return Millis{std::chrono::sys_days{date}} + std::chrono::hours{*hour} + std::chrono::minutes{*minute} +
         std::chrono::seconds{*second} + std::chrono::milliseconds{*milli};
}

}  // namespace

std::string FormatBackupTime(std::chrono::system_clock::time_point t) {
  // Flooring to milliseconds and then to days splits the instant into a date and a time of day;
  // 1.5 s past midnight gives "T00-00-01.500".
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t);
  const auto day = std::chrono::floor<std::chrono::days>(ms);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{ms - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d-%02d-%02d.%03d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return buf;
}

std::filesystem::path BackupPath(const std::filesystem::path& logPath,
                                 std::chrono::system_clock::time_point t) {
  const std::filesystem::path name = logPath.filename();
  // "logs/app.log" becomes "logs/app-<time>.log"; a log without an extension gets nothing after
  // the time.
  return logPath.parent_path() /
         (name.stem().string() + "-" + FormatBackupTime(t) + name.extension().string());
}

std::optional<Millis> ParseBackupTime(std::string_view fileName, std::string_view logFileName) {
  const std::filesystem::path log{logFileName};
  const std::string prefix = log.stem().string() + "-";
  const std::string ext = log.extension().string();
  // Checking the length first keeps the substr and parseTime's fixed offsets inside the name.
  if (fileName.size() != prefix.size() + kTimeLength + ext.size()) return std::nullopt;
  if (!fileName.starts_with(prefix) || !fileName.ends_with(ext)) return std::nullopt;
  return parseTime(fileName.substr(prefix.size(), kTimeLength));
}

std::vector<std::string> BackupsToRemove(std::vector<Backup> backups,
                                         std::chrono::system_clock::time_point now, std::size_t maxBackups,
                                         std::chrono::system_clock::duration maxAge) {
  // Sorts newest first; equal times keep their input order.
  std::ranges::stable_sort(backups, std::ranges::greater{}, &Backup::time);
  std::vector<std::string> remove;
  const auto cutoff = now - maxAge;
  for (std::size_t i = 0; i < backups.size(); ++i) {
    // Index i counts the backups newer than this one. With maxBackups 3 and five backups, indices
    // 3 and 4 go regardless of age, and any of 0 to 2 older than the cutoff goes too. maxBackups 0
    // removes every backup.
    if (i >= maxBackups || backups[i].time < cutoff) remove.push_back(std::move(backups[i].name));
  }
  return remove;
}

void CleanBackups(const std::filesystem::path& logPath, std::chrono::system_clock::time_point now,
                  std::size_t maxBackups, std::chrono::system_clock::duration maxAge) {
  std::filesystem::path dir = logPath.parent_path();
  // A bare file name has an empty parent, so the current directory is listed.
  if (dir.empty()) dir = ".";
  const std::string logName = logPath.filename().string();
  std::vector<Backup> backups;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != std::filesystem::directory_iterator{}; it.increment(ec)) {
    // A failed step of the listing returns before anything is removed.
    if (ec) return;
    std::error_code typeError;
    // symlink_status does not follow links, so only real directories are skipped. A failed status
    // is not a directory, so the entry is still judged by its name.
    if (std::filesystem::is_directory(it->symlink_status(typeError))) continue;
    std::string name = it->path().filename().string();
    if (auto time = ParseBackupTime(name, logName)) backups.push_back({std::move(name), *time});
  }
  for (const std::string& name : BackupsToRemove(std::move(backups), now, maxBackups, maxAge)) {
    std::error_code ignored;
    std::filesystem::remove(dir / name, ignored);
  }
}

}  // namespace logging

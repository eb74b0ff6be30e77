#pragma once
// Backup files of the rotating log: their names and which of them the clean-up removes.
//
// A backup of "<dir>/<stem><ext>" is "<dir>/<stem>-YYYY-MM-DDThh-mm-ss.mmm<ext>", the time being the
// rotation time in UTC. Only files of exactly that form count as backups; nothing else is ever removed.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace logging {

using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

// "YYYY-MM-DDThh-mm-ss.mmm" in UTC.
[[nodiscard]] std::string FormatBackupTime(std::chrono::system_clock::time_point t);

// The backup path of `logPath` for rotation time `t`.
[[nodiscard]] std::filesystem::path BackupPath(const std::filesystem::path& logPath,
                                               std::chrono::system_clock::time_point t);

// The time in a backup's name, or nullopt when `fileName` is not a backup of the log `logFileName`
// (wrong prefix or extension, or a time that is not a valid UTC time of the exact form).
[[nodiscard]] std::optional<Millis> ParseBackupTime(std::string_view fileName, std::string_view logFileName);

struct Backup {
  std::string name;
  Millis time;
};

// Which backups to remove: all but the `maxBackups` newest by name time, and of those kept every one
// whose name time is before `now - maxAge`.
[[nodiscard]] std::vector<std::string> BackupsToRemove(std::vector<Backup> backups,
                                                       std::chrono::system_clock::time_point now,
                                                       std::size_t maxBackups,
                                                       std::chrono::system_clock::duration maxAge);

// Lists the directory of `logPath` and removes the backups that BackupsToRemove picks. Failures to list
// or to remove are ignored.
void CleanBackups(const std::filesystem::path& logPath, std::chrono::system_clock::time_point now,
                  std::size_t maxBackups, std::chrono::system_clock::duration maxAge);

}  // namespace logging

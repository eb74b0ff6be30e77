#pragma once
// Directory listing formats: pure functions over FileInfo.
//
// LIST: Unix `ls -l` columns, month names in the C locale, local time; the time of day for files of the
// last six months, the year for older ones and for those dated in the future.
// MLSD/MLST: RFC 3659 facts in UTC, then one space and the name.

#include <string>
#include <string_view>

#include "ftp/filesystem.hpp"

namespace ftp {

// "-rw-r--r-- 1 ftp ftp 1234 Jan  2 15:04 name" (no line end); `now` decides recent versus old.
[[nodiscard]] std::string LsLine(const FileInfo& info, FileTime now);

// "YYYYMMDDHHMMSS" in UTC.
[[nodiscard]] std::string FormatMdtm(FileTime t);
// Parses "YYYYMMDDHHMMSS" (optionally with ".sss") as UTC; false on bad text.
[[nodiscard]] bool ParseMdtm(std::string_view text, FileTime& out);

enum class FactType { File, Dir, Cdir, Pdir };
// "type=file;size=12;modify=20240102150405;perm=adfrw; name" (no line end).
[[nodiscard]] std::string MlsxLine(const FileInfo& info, FactType type, std::string_view name);

}  // namespace ftp

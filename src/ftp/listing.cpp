/*
 * Formats FileInfo for listings and modification times. LsLine builds an ls -l style line in local
 * time, and MlsxLine builds RFC 3659 facts. Those facts use FormatMdtm for the UTC stamp, which
 * ParseMdtm reads back.
 */
#include "ftp/listing.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace ftp {
namespace {

constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string PermString(const FileInfo& info) {
  std::string s = info.is_dir ? "d" : "-";
  const char* rwx = "rwx";
  // Bits 8 down to 0 are owner, group and other read, write and execute; (8 - bit) % 3 picks the
  // letter. Mode 0754 gives "-rwxr-xr--", and bits above 8 are ignored.
  for (int bit = 8; bit >= 0; --bit) s += (info.mode >> bit) & 1u ? rwx[(8 - bit) % 3] : '-';
  return s;
}

std::time_t ToTimeT(FileTime t) { return std::chrono::system_clock::to_time_t(t); }

}  // namespace

std::string LsLine(const FileInfo& info, FileTime now) {
  std::time_t tt = ToTimeT(info.mtime);
  std::tm tm{};
  localtime_r(&tt, &tm);
  constexpr auto kSixMonths = std::chrono::hours(24 * 182);
  // An mtime after now counts as old and shows its year; 182 days stands for six months.
  bool recent = info.mtime <= now && now - info.mtime < kSixMonths;
  char when[32];
  if (recent) {
    std::snprintf(when, sizeof when, "%s %2d %02d:%02d", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour,
                  tm.tm_min);
  } else {
    // The two spaces give the year the same five columns as "HH:MM", e.g. "Jan  2  2023" against
    // "Jan  2 15:04".
    std::snprintf(when, sizeof when, "%s %2d  %d", kMonths[tm.tm_mon], tm.tm_mday, tm.tm_year + 1900);
  }
  std::string line = PermString(info);
  line += " 1 ftp ftp ";
  char size[32];
  // The size is right-aligned in 12 columns plus a space.
  std::snprintf(size, sizeof size, "%12lld ", static_cast<long long>(info.size));
  line += size;
  line += when;
  line += ' ';
  line += info.name;
  return line;
}

std::string FormatMdtm(FileTime t) {
  std::time_t tt = ToTimeT(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool ParseMdtm(std::string_view text, FileTime& out) {
  // Any fraction after the dot is cut off unchecked, so the result has whole seconds.
  if (text.size() > 14 && text[14] == '.') text = text.substr(0, 14);
  if (text.size() != 14) return false;
  int v[6] = {};
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  std::size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    for (int k = 0; k < widths[i]; ++k, ++pos) {
      char c = text[pos];
      if (c < '0' || c > '9') return false;
      v[i] = v[i] * 10 + (c - '0');
    }
  }
  using namespace std::chrono;
  year_month_day ymd{year{v[0]}, month{static_cast<unsigned>(v[1])}, day{static_cast<unsigned>(v[2])}};
  // ymd.ok() checks the day against month and leap year: "20240229000000" passes and
  // "20230229000000" fails. A second of 60 is allowed.
  if (!ymd.ok() || v[3] > 23 || v[4] > 59 || v[5] > 60) return false;
  out = sys_days{ymd} + hours{v[3]} + minutes{v[4]} + seconds{v[5]};
  return true;
}

std::string MlsxLine(const FileInfo& info, FactType type, std::string_view name) {
  std::string line;
  switch (type) {
    case FactType::File:
      line = "type=file;size=" + std::to_string(info.size) + ";";
      break;
    case FactType::Dir:
      line = "type=dir;";
      break;
    case FactType::Cdir:
      line = "type=cdir;";
      break;
    case FactType::Pdir:
      line = "type=pdir;";
      break;
  }
  line += "modify=" + FormatMdtm(info.mtime) + ";";
  // Only the owner's write bit decides which perm facts are given.
  bool writable = info.mode & 0200u;
  if (type == FactType::File) {
    line += writable ? "perm=adfrw;" : "perm=r;";
  } else {
    line += writable ? "perm=cdeflmp;" : "perm=el;";
  }
  line += ' ';
  line += name;
  return line;
}

}  // namespace ftp

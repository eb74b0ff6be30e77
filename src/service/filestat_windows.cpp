// File times, directory listing, directory creation and the non-replacing move on Windows.
//
// Paths arrive as UTF-8 and go to the wide-character API; forward slashes are accepted there.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "service/filestat.hpp"
#include "service/localtime.hpp"

namespace service {
namespace {

// Two passes: the first call, with no buffer, returns the length in wide characters, and the
// second fills a string of that length. The explicit length means no terminator is counted. A
// failed conversion yields size 0 and an empty result. Empty input returns at once because the API
// treats a zero length as an error.
std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  }
  return wide;
}

// Uses the same two passes in the other direction; a non-positive length or a failed conversion
// gives an empty string.
std::string Narrow(const wchar_t* wide, int length) {
  if (length <= 0) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, text.data(), size, nullptr, nullptr);
  return text;
}

common::Error SystemError(std::string_view operation, const std::string& path, DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
  // pointer's address. That explains the cast, and the buffer is released with LocalFree below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string reason;
  if (length > 0 && buffer != nullptr) {
    reason = Narrow(buffer, static_cast<int>(length));
    // System messages end in a period and CR LF. They are trimmed so the text reads like the Linux
    // form, "stat path: reason".
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' || reason.back() == '.')) {
      reason.pop_back();
    }
  }
  if (buffer != nullptr) LocalFree(buffer);
  // If there is no message text, the code is shown as a number, for example "error 2".
  if (reason.empty()) reason = "error " + std::to_string(code);
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += reason;
  return common::Error(std::move(text));
}

// FILETIME counts 100 ns ticks since 1601-01-01 UTC, the tick of dto::UtcTime.
dto::UtcTime FromFileTime(const FILETIME& ft) {
  // This is 134,774 days × 86,400 s = 11,644,473,600 s, in 100 ns ticks. Subtracting it moves the
  // count to the 1970 epoch that the Linux version gets from tv_sec.
  constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;
  // The halves are joined as unsigned so a set top bit of the low half cannot sign-extend over the
  // high half.
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
  return dto::UtcTime{dto::Ticks{ticks - kTicksFrom1601To1970}};
}

}  // namespace

common::Result<FileTimes> GetFileTimes(const std::string& path) {
  // Opening with no data access and full sharing works on files other processes are writing, follows
  // symbolic links like a status query does, and opens directories (backup semantics).
  const HANDLE file = CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return common::Fail(SystemError("stat", path, GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(file, &info);
  // Read before CloseHandle, which could overwrite the last error.
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!ok) return common::Fail(SystemError("stat", path, error));
  // Creation is always present here, unlike on Linux, where it can be absent.
  return FileTimes{.lastWrite = FromFileTime(info.ftLastWriteTime),
                   .creation = FromFileTime(info.ftCreationTime)};
}

common::Result<dto::Instant> getFileCreationOrModTime(const std::string& path) {
  auto times = GetFileTimes(path);
  if (!times) return common::Fail(std::move(times.error()));
  return LocalInstant(LaterOf(*times));
}

std::expected<std::vector<std::string>, ListError> ListDirectory(const std::string& path) {
  WIN32_FIND_DATAW data{};
  const HANDLE find = FindFirstFileExW(Widen(path + "/*").c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    return std::unexpected(ListError{ListError::Step::Open, SystemError("open", path, GetLastError())});
  }
  std::vector<std::string> names;
  for (;;) {
    // The first entry was already filled in by FindFirstFileExW, so each pass handles the current
    // entry before fetching the next.
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(Narrow(name.data(), static_cast<int>(name.size())));
    if (!FindNextFileW(find, &data)) {
      const DWORD error = GetLastError();
      FindClose(find);
      // ERROR_NO_MORE_FILES is the normal end of the listing; any other code is a read failure.
      if (error != ERROR_NO_MORE_FILES) {
        return std::unexpected(ListError{ListError::Step::Read, SystemError("readdir", path, error)});
      }
      return names;
    }
  }
}

common::Status MakeDirectory(const std::string& path, bool& alreadyExists) {
  alreadyExists = false;
  if (CreateDirectoryW(Widen(path).c_str(), nullptr)) return {};
  const DWORD error = GetLastError();
  // This is also reported when a plain file has that name, so alreadyExists does not prove a
  // directory.
  if (error == ERROR_ALREADY_EXISTS) {
    alreadyExists = true;
    return {};
  }
  return common::Fail(SystemError("mkdir", path, error));
}

common::Status RenameNoReplace(const std::string& from, const std::string& to) {
  // Neither MOVEFILE_REPLACE_EXISTING (an archived file is never replaced) nor MOVEFILE_COPY_ALLOWED
  // (a move to another volume fails instead of copying).
  if (MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), 0)) return {};
  // The error text names both paths after "rename", matching the Linux form.
  return common::Fail(SystemError("rename", from + " " + to, GetLastError()));
}

}  // namespace service

// Commands on single files: SIZE, MDTM, MFMT, DELE, RNFR/RNTO, SITE, MLST.
#include <charconv>

#include "ftp/commands.hpp"
#include "ftp/listing.hpp"
#include "ftp/path.hpp"

namespace ftp::commands {
namespace {

// "word rest" → {word upper-cased, rest}.
std::pair<std::string, std::string> SplitWord(std::string_view text) {
  // Splits only at the first space, so "chmod 755 my file" gives {"CHMOD", "755 my file"} and
  // spaces in paths survive. Without a space, rest is empty.
  auto space = text.find(' ');
  std::string word(text.substr(0, space));
  for (char& c : word) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string rest = space == std::string_view::npos ? std::string{} : std::string(text.substr(space + 1));
  return {word, rest};
}

// The whole text must parse, so "" and "7a" in base 8 fail. A leading '-' is accepted by
// from_chars, and callers reject negatives by range.
bool ParseNumber(std::string_view text, int base, long& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc{} && end == text.data() + text.size();
}

// 200 with `ok` or 550 with `failure` and the error: g++ 12 miscompiles co_await on a conditional expression
// of two awaitables, so the choice is made inside.
Awaitable<void> Answer(Session& s, const common::Status& done, std::string_view ok,
                       const std::string& failure) {
  if (done) {
    co_await s.Reply(200, ok);
  } else {
    co_await s.Reply(550, failure + ": " + done.error().text());
  }
}

}  // namespace

// Replies 213 with the byte count only for non-directories.
Awaitable<void> Size(Session& s, const std::string& arg) {
  std::string path = s.Resolve(arg);
  auto info = s.fs->Stat(path);
  if (!info) {
    co_await s.Reply(550, "Couldn't access " + path + ": " + info.error().text());
  } else if (info->is_dir) {
    co_await s.Reply(550, "Couldn't access " + path + ": is a directory");
  } else {
    co_await s.Reply(213, std::to_string(info->size));
  }
}

// Directories are not refused here, so they also get a 213 time.
Awaitable<void> Mdtm(Session& s, const std::string& arg) {
  std::string path = s.Resolve(arg);
  auto info = s.fs->Stat(path);
  if (!info) {
    co_await s.Reply(550, "Couldn't access " + path + ": " + info.error().text());
    co_return;
  }
  co_await s.Reply(213, FormatMdtm(info->mtime));
}

// The argument is "YYYYMMDDHHMMSS path", split at the first space. The parsed time is used for
// both of the times passed to Chtimes, and the reply echoes it formatted back.
Awaitable<void> Mfmt(Session& s, const std::string& arg) {
  auto space = arg.find(' ');
  FileTime when;
  if (space == std::string::npos || !ParseMdtm(std::string_view(arg).substr(0, space), when)) {
    co_await s.Reply(501, "Couldn't parse time, expected YYYYMMDDHHMMSS");
    co_return;
  }
  std::string path = s.Resolve(std::string_view(arg).substr(space + 1));
  auto done = s.fs->Chtimes(path, when, when);
  if (!done) {
    co_await s.Reply(550, "Couldn't set mtime for " + path + ": " + done.error().text());
    co_return;
  }
  co_await s.Reply(213, "Modify=" + FormatMdtm(when) + "; " + path);
}

Awaitable<void> Dele(Session& s, const std::string& arg) {
  std::string path = s.Resolve(arg);
  auto info = s.fs->Stat(path);
  common::Status done = info ? (info->is_dir ? common::Fail("is a directory") : s.fs->Remove(path))
                             : common::Status(std::unexpected(info.error()));
  // Directories are refused before Remove, so DELE never deletes one; that is left to RMD.
  if (!done) {
    co_await s.Reply(550, "Couldn't delete " + path + ": " + done.error().text());
    co_return;
  }
  co_await s.Reply(250, "Removed file " + path);
}

// Stat only checks that the path exists, so files and directories can both be renamed. A failed
// RNFR clears any earlier source, so a following RNTO gets 503.
Awaitable<void> Rnfr(Session& s, const std::string& arg) {
  std::string path = s.Resolve(arg);
  auto info = s.fs->Stat(path);
  if (!info) {
    s.rename_from.reset();
    co_await s.Reply(550, "Couldn't access " + path + ": " + info.error().text());
    co_return;
  }
  s.rename_from = path;
  co_await s.Reply(350, "Sure, give me a target");
}

Awaitable<void> Rnto(Session& s, const std::string& arg) {
  if (!s.rename_from) {
    co_await s.Reply(503, "RNFR is expected before RNTO");
    co_return;
  }
  // The source is consumed before the rename is attempted, so each RNFR allows exactly one RNTO,
  // even when that rename fails.
  std::string from = std::move(*s.rename_from);
  s.rename_from.reset();
  std::string to = s.Resolve(arg);
  auto done = s.fs->Rename(from, to);
  if (!done) {
    co_await s.Reply(550, "Couldn't rename " + from + " to " + to + ": " + done.error().text());
    co_return;
  }
  co_await s.Reply(250, "Done !");
}

// SplitWord upper-cases the subcommand, so "site chmod" works too.
Awaitable<void> Site(Session& s, const std::string& arg) {
  auto [sub, rest] = SplitWord(arg);
  if (sub == "CHMOD") {
    auto [mode_text, name] = SplitWord(rest);
    long mode = 0;
    // The mode is octal and must lie within 0..07777, so "755" gives 0755. "-1" parses but is
    // rejected by the range check.
    if (name.empty() || !ParseNumber(mode_text, 8, mode) || mode < 0 || mode > 07777) {
      co_await s.Reply(501, "Usage: SITE CHMOD <mode> <path>");
      co_return;
    }
    std::string path = s.Resolve(name);
    auto done = s.fs->Chmod(path, static_cast<std::uint32_t>(mode));
    co_await Answer(s, done, "SITE CHMOD command successful", "Couldn't chmod " + path);
  } else if (sub == "CHOWN") {
    auto [ids, name] = SplitWord(rest);
    auto colon = ids.find(':');
    long uid = 0;
    long gid = -1;
    // "1000:100" gives uid 1000 and gid 100. "1000" alone leaves gid at -1. Both parts must be
    // whole decimal numbers.
    bool ok = !name.empty() && ParseNumber(std::string_view(ids).substr(0, colon), 10, uid) &&
              (colon == std::string::npos || ParseNumber(std::string_view(ids).substr(colon + 1), 10, gid));
    if (!ok) {
      co_await s.Reply(501, "Usage: SITE CHOWN <uid>[:<gid>] <path>");
      co_return;
    }
    std::string path = s.Resolve(name);
    auto done = s.fs->Chown(path, static_cast<int>(uid), static_cast<int>(gid));
    co_await Answer(s, done, "SITE CHOWN command successful", "Couldn't chown " + path);
  } else if (sub == "MKDIR") {
    std::string path = s.Resolve(rest);
    auto done = s.fs->MkdirAll(path, 0755);
    co_await Answer(s, done, "SITE MKDIR command successful", "Couldn't create " + path);
  } else if (sub == "RMDIR") {
    std::string path = s.Resolve(rest);
    // The root is refused before RemoveAll, as in RMD.
    auto done =
        path == "/" ? common::Status(common::Fail("refusing to remove the root")) : s.fs->RemoveAll(path);
    co_await Answer(s, done, "SITE RMDIR command successful", "Couldn't remove " + path);
  } else if (sub == "SYMLINK") {
    co_await s.Reply(502, "This extension hasn't been implemented !");
  } else {
    co_await s.Reply(500, "Not understood SITE subcommand");
  }
}

// The reply is one fact line, led by a space, between the 250 header and the closing line.
Awaitable<void> Mlst(Session& s, const std::string& arg) {
  std::string path = s.Resolve(arg);
  auto info = s.fs->Stat(path);
  if (!info) {
    co_await s.Reply(550, "Couldn't access " + path + ": " + info.error().text());
    co_return;
  }
  std::vector<std::string> lines(1,
                                 " " + MlsxLine(*info, info->is_dir ? FactType::Dir : FactType::File, path));
  co_await s.ReplyLines(250, "File details", lines, "End of file details");
}

}  // namespace ftp::commands

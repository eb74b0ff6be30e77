// Directory commands: CWD, PWD, CDUP, MKD, RMD (and their X-variants, which share the handlers).
#include "ftp/commands.hpp"

namespace ftp::commands {
namespace {

// RFC 959 quotes a path in 257 replies with its double quotes doubled.
std::string Quoted(std::string_view path) {
  // Each double quote is doubled, so a"b becomes "a""b".
  std::string out = "\"";
  for (char c : path) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

// Expects an already resolved path. cwd changes only when Stat succeeds and reports a directory;
// on any failure the reply is 550 and cwd stays the same.
Awaitable<void> ChangeDir(Session& s, const std::string& path) {
  auto info = s.fs->Stat(path);
  if (!info) {
    co_await s.Reply(550, "Can't change directory to " + path + ": " + info.error().text());
  } else if (!info->is_dir) {
    co_await s.Reply(550, "Can't change directory to " + path + ": not a directory");
  } else {
    s.cwd = path;
    co_await s.Reply(250, "CD worked on " + path);
  }
}

}  // namespace

Awaitable<void> Cwd(Session& s, const std::string& arg) { co_await ChangeDir(s, s.Resolve(arg)); }

// Goes through ChangeDir, so CDUP is checked and answered exactly like CWD with "..".
Awaitable<void> Cdup(Session& s, const std::string&) { co_await ChangeDir(s, s.Resolve("..")); }

Awaitable<void> Pwd(Session& s, const std::string&) {
  co_await s.Reply(257, Quoted(s.cwd) + " is the current directory");
}

Awaitable<void> Mkd(Session& s, const std::string& arg) {
  std::string path = s.Resolve(arg);
  // New directories get mode 0755.
  auto done = s.fs->Mkdir(path, 0755);
  if (!done) {
    co_await s.Reply(550, "Could not create " + path + ": " + done.error().text());
    co_return;
  }
  co_await s.Reply(257, Quoted(path) + " created");
}

Awaitable<void> Rmd(Session& s, const std::string& arg) {
  std::string path = s.Resolve(arg);
  auto info = s.fs->Stat(path);
  // Each refusal is turned into a Status, so a single 550 path serves a failed Stat, a
  // non-directory and the root. Remove is called only after all three checks pass.
  common::Status done = !info           ? common::Status(std::unexpected(info.error()))
                        : !info->is_dir ? common::Status(common::Fail("not a directory"))
                        : path == "/"   ? common::Status(common::Fail("refusing to remove the root"))
                                        : s.fs->Remove(path);
  if (!done) {
    co_await s.Reply(550, "Could not delete " + path + ": " + done.error().text());
    co_return;
  }
  co_await s.Reply(250, "Deleted directory " + path);
}

}  // namespace ftp::commands

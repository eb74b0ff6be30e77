#pragma once
// The file system every login gets: a view of one host directory (`records`) that is FTP "/".
//
// Every path (absolute in FTP terms, already cleaned by the FTP server component) is joined below the
// root and cleaned; a path that leaves the root, names a drive ("C:"), contains a backslash or a NUL byte
// fails as a missing file ("No such file or directory"), exactly like a name that does not exist.
//
// The lexical check alone cannot see symbolic links, so every operation also resolves its path with
// openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS) from the root's descriptor: the kernel refuses any
// resolution (through "..", an absolute link or a relative link) that would leave the root, and that
// refusal is reported as a missing file too. Operations on a name itself (remove, rename, mkdir) act on
// the last component within its resolved parent without following it, so a link is removed or renamed,
// never its target. Linux only (kernel 5.6 or later).
//
// Backslashes: on Linux a backslash is an ordinary byte of a name, on the service's Windows host it is a
// separator. A name with one is refused on every host: accepting it here would store files that the
// record service's bare-name rule cannot remove, and the refusal gives the same answer to "..\..\x"
// everywhere.
//
// Names of open files and errors carry the FTP path as given, never the host path of the root.

#include <optional>
#include <string>
#include <string_view>

#include "ftp/filesystem.hpp"

namespace ftpserver {

// The path below the root that the FTP path `name` designates ("." for the root itself), or nothing
// when the view refuses it (see above). `name` is joined below "root" and cleaned as text.
[[nodiscard]] std::optional<std::string> confinePath(std::string_view name);

class ConfinedFs final : public ftp::FileSystem {
 public:
  // `root`: the host directory that is FTP "/", opened afresh by every operation.
  explicit ConfinedFs(std::string root = "records");

  [[nodiscard]] common::Result<std::unique_ptr<ftp::File>> Open(std::string_view name) override;
  [[nodiscard]] common::Result<std::unique_ptr<ftp::File>> OpenFile(std::string_view name, unsigned flags,
                                                                    std::uint32_t perm) override;
  [[nodiscard]] common::Result<ftp::FileInfo> Stat(std::string_view name) override;
  [[nodiscard]] common::Status Mkdir(std::string_view name, std::uint32_t perm) override;
  [[nodiscard]] common::Status MkdirAll(std::string_view path, std::uint32_t perm) override;
  [[nodiscard]] common::Status Remove(std::string_view name) override;
  [[nodiscard]] common::Status RemoveAll(std::string_view path) override;
  [[nodiscard]] common::Status Rename(std::string_view from, std::string_view to) override;
  [[nodiscard]] common::Status Chmod(std::string_view name, std::uint32_t mode) override;
  [[nodiscard]] common::Status Chown(std::string_view name, int uid, int gid) override;
  [[nodiscard]] common::Status Chtimes(std::string_view name, ftp::FileTime atime,
                                       ftp::FileTime mtime) override;
  [[nodiscard]] std::string Name() const override;

 private:
  std::string root_;
};

}  // namespace ftpserver

#pragma once
// FTP path resolution: pure functions.

#include <string>
#include <string_view>

namespace ftp {

// `arg` resolved against the absolute directory `cwd` and cleaned: always absolute, no "." or ".."
// components, no doubled or trailing "/"; ".." at the root stays at the root.
[[nodiscard]] std::string ResolvePath(std::string_view cwd, std::string_view arg);

// The last component of a clean absolute path ("/" for the root).
[[nodiscard]] std::string_view BaseName(std::string_view clean_path);

}  // namespace ftp

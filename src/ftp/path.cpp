/*
 * Joins a client path with the current directory, cleans it into an absolute path with no ".",
 * ".." or empty components, and takes the last component of such a path.
 */
#include "ftp/path.hpp"

#include <vector>

namespace ftp {

std::string ResolvePath(std::string_view cwd, std::string_view arg) {
  std::string joined;
  if (arg.empty() || arg.front() != '/') {
    joined.assign(cwd);
    joined += '/';
  }
  joined += arg;

  std::vector<std::string_view> parts;
  std::string_view rest = joined;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    // Example: cwd "/a" and arg "b/../../c/" give "/c". The ".." parts remove "b" and then "a",
    // and once parts are empty a further ".." is ignored.
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  if (parts.empty()) return "/";
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out;
}

std::string_view BaseName(std::string_view clean_path) {
  if (clean_path == "/") return clean_path;
  return clean_path.substr(clean_path.rfind('/') + 1);
}

}  // namespace ftp

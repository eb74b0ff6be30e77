/*
 * Prepares the process at start-up: silences standard output and error, and makes the service's
 * working directories, stopping at the first one that cannot be made.
 */
#include "startup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace startup {
namespace {

[[nodiscard]] common::Status createDirectory(std::string_view dirName) {
  const std::string name(dirName);
  // EEXIST counts as success, so a restart passes; errno is read before strerror.
  if (::mkdir(name.c_str(), 0777) == 0 || errno == EEXIST) return {};
  return common::Fail(
      common::Error::Wrap("Can not create directory " + name, common::Error(std::strerror(errno))));
}

}  // namespace

void SilenceConsole() {
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return;
  ::dup2(devNull, STDOUT_FILENO);
  ::dup2(devNull, STDERR_FILENO);
  // A descriptor of 0 to 2 is now a standard stream itself, so only a higher one is closed.
  if (devNull > STDERR_FILENO) ::close(devNull);
}

common::Status CreateDirectories() {
  for (std::string_view dir : {"logs", "records", "archive"}) {
    if (auto status = createDirectory(dir); !status) return status;
  }
  return {};
}

}  // namespace startup

#pragma once
// Start-up steps of the executable that touch the operating system.

#include "common/error.hpp"

namespace startup {

// Points standard output and standard error at /dev/null: the service reports only through its log.
void SilenceConsole();

// Creates "logs", "records" and "archive" in the working directory, in that order, each without parents
// and with mode 0777 (before the umask). A name that already exists, as any kind of file, is fine. Stops
// at the first other failure with "Can not create directory <name>: <reason>".
[[nodiscard]] common::Status CreateDirectories();

}  // namespace startup

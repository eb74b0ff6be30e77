#pragma once
// The intake's configuration: environment variables with defaults, and the login check.

#include <string>
#include <string_view>

namespace ftpserver {

// The value of the environment variable `key`, or `defaultValue` when it is unset or empty.
[[nodiscard]] std::string getConfig(const std::string& key, std::string_view defaultValue);

// The installation's fallback credential: user name and password when the variables are unset or empty.
[[nodiscard]] std::string_view fallbackCredential();

// True when `user` and `password` equal ZOLT_DRIVER_FTP_USERNAME and ZOLT_DRIVER_FTP_PASSWORD (each
// defaulting to the fallback credential), byte for byte. The variables are read on every call. The time
// taken does not depend on where or whether the texts differ, nor on their lengths beyond hashing them.
[[nodiscard]] bool credentialsMatch(std::string_view user, std::string_view password);

}  // namespace ftpserver

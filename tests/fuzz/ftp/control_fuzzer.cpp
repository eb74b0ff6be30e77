// libFuzzer target: arbitrary bytes as the control-connection input of one FTP session.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control_replay.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)ftp_test::ReplayControlInput(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}

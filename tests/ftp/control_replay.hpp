#pragma once
// Plays bytes as a client's whole control-connection input against one session of the component (over
// a loopback socket pair, with a directory file system and a driver that accepts user/pass), until the
// session ends. Shared by the libFuzzer target and the regression test that replays its finds.

#include <string>
#include <string_view>

namespace ftp_test {

// Returns the replies the session sent.
std::string ReplayControlInput(std::string_view input);

}  // namespace ftp_test

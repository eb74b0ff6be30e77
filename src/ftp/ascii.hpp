#pragma once
// ASCII-type line-end conversion: every LF or CR LF becomes CR LF. Streaming: feed chunks in order with
// one AsciiState per direction and transfer; the result is the same however the data is split.

#include <string>
#include <string_view>

namespace ftp {

struct AsciiState {
  bool pending_cr = false;  // the previous chunk ended in CR, not yet written
};

// Appends the converted `in` to `out`. A CR that is not followed by LF passes unchanged.
void ToCrlf(AsciiState& state, std::string_view in, std::string& out);
// At the end of the data: writes a CR still held back.
void FinishCrlf(AsciiState& state, std::string& out);

}  // namespace ftp

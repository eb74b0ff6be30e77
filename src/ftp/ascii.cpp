#include "ftp/ascii.hpp"

#include <cstring>

namespace ftp {

void ToCrlf(AsciiState& state, std::string_view in, std::string& out) {
  out.reserve(out.size() + in.size() + in.size() / 16 + 2);
  std::size_t i = 0;
  if (state.pending_cr) {
    state.pending_cr = false;
    out += '\r';
    if (!in.empty() && in[0] == '\n') {
      out += '\n';
      i = 1;
    }
  }
  while (i < in.size()) {
    // Copy the run up to the next CR or LF in one piece: most of a file is plain bytes.
    const char* start = in.data() + i;
    std::size_t left = in.size() - i;
    const void* lf = std::memchr(start, '\n', left);
    const void* cr = std::memchr(start, '\r', lf ? static_cast<const char*>(lf) - start : left);
    const char* stop = cr ? static_cast<const char*>(cr) : lf ? static_cast<const char*>(lf) : start + left;
    out.append(start, stop);
    i = static_cast<std::size_t>(stop - in.data());
    if (i >= in.size()) break;
    if (in[i] == '\n') {
      out += "\r\n";
      ++i;
    } else if (i + 1 == in.size()) {  // CR at the end of the chunk: its LF may come next
      state.pending_cr = true;
      ++i;
    } else if (in[i + 1] == '\n') {
      out += "\r\n";
      i += 2;
    } else {
      out += '\r';
      ++i;
    }
  }
}

void FinishCrlf(AsciiState& state, std::string& out) {
  if (state.pending_cr) out += '\r';
  state.pending_cr = false;
}

}  // namespace ftp

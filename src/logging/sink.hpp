#pragma once
// Destination of whole log lines.

#include <string_view>

namespace logging {

class Sink {
 public:
  virtual ~Sink() = default;
  // Writes one whole line (ending in LF). Failures lose the line and are not reported.
  virtual void Write(std::string_view line) = 0;
  virtual void Close() {}
};

}  // namespace logging

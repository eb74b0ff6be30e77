#pragma once
// Log sinks for tests: one that keeps every line for the test to read, one that drops them.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "logging/sink.hpp"

namespace testsupport {

class BufferSink final : public logging::Sink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard lock(mu_);
    lines_.emplace_back(line);
  }
  // The lines written so far.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mu_);
    return lines_;
  }
  // The lines written so far, forgetting them.
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class NullSink final : public logging::Sink {
 public:
  void Write(std::string_view) override {}
};

}  // namespace testsupport

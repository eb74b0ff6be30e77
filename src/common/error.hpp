#pragma once
// The error type every fallible operation returns beside its result.
//
// An Error is a text, optionally wrapping the error that caused it. A wrapping
// error's text is "prefix: cause", so the cause stays recognisable in logs and
// answers, and `cause()` gives the wrapped error itself.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace common {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : text_(std::move(text)) {}

  // "prefix: cause.text()", keeping `cause` reachable.
  [[nodiscard]] static Error Wrap(std::string_view prefix, Error cause) {
    Error e(std::string(prefix) + ": " + cause.text_);
    e.cause_ = std::make_shared<const Error>(std::move(cause));
    return e;
  }

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  // The wrapped error, or nullptr when this error wraps none.
  [[nodiscard]] const Error* cause() const noexcept { return cause_.get(); }

  friend bool operator==(const Error& a, const Error& b) { return a.text_ == b.text_; }

 private:
  std::string text_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

[[nodiscard]] inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
[[nodiscard]] inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

}  // namespace common

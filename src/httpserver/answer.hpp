#pragma once
// The answers the API writes, as Beast messages, and their body type.
//
// Every answer body is `shared` (a text owned elsewhere and shared, such as a record's cached signal
// JSON) followed by `own` (text owned by the answer), written without copying either.

// clang-format off
#include "common/asio.hpp"  // before any Asio header
// clang-format on

#include <array>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace httpserver {

namespace beast = boost::beast;
namespace http = boost::beast::http;

struct AnswerBody {
  struct value_type {
    std::shared_ptr<const std::string> shared;  // may be null
    std::string own;
  };

  static std::uint64_t size(const value_type& body) {
    return (body.shared ? body.shared->size() : 0) + body.own.size();
  }

  class writer {
   public:
    using const_buffers_type = std::array<boost::asio::const_buffer, 2>;

    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

    void init(beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      if (sent_) return boost::none;
      sent_ = true;
      const_buffers_type buffers{
          body_.shared ? boost::asio::buffer(*body_.shared) : boost::asio::const_buffer{},
          boost::asio::buffer(body_.own)};
      return std::make_pair(buffers, false);
    }

   private:
    const value_type& body_;
    bool sent_ = false;
  };
};

using Response = http::response<AnswerBody>;

// 200 "application/json" with `json` and a line feed.
[[nodiscard]] Response JsonAnswer(std::string json);
// The same for a JSON text shared with the store's cache; it is not copied.
[[nodiscard]] Response JsonAnswer(std::shared_ptr<const std::string> json);

// The plain-text error form: "text/plain; charset=utf-8", "X-Content-Type-Options: nosniff", the
// message and a line feed.
[[nodiscard]] Response ErrorAnswer(http::status status, std::string_view message);

// 200 with `text` as is, labelled "text/plain; charset=utf-8".
[[nodiscard]] Response TextAnswer(std::string text);

// A status with an empty body (405s, preflights).
[[nodiscard]] Response EmptyAnswer(http::status status);

}  // namespace httpserver

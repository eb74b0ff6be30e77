#pragma once
// What the API looks at in a request, and the parser that fills it from the wire.
//
// Only the request line and the first "Origin", "Access-Control-Request-Method" and
// "Access-Control-Request-Headers" values are kept; every other field is skipped, so a header block of
// up to the parser's header limit costs no more than that limit, whatever the length of one field.
// The body is consumed and dropped as it arrives: a keep-alive connection stays in step without
// buffering it.

// clang-format off
#include "common/asio.hpp"  // before any Asio header
// clang-format on

#include <boost/beast/http/basic_parser.hpp>
#include <optional>
#include <string>

namespace httpserver {

struct RequestHead {
  std::string method;  // as sent, case kept
  std::string target;  // path and query as sent
  int version = 11;    // 10 for HTTP/1.0, 11 for HTTP/1.1
  std::optional<std::string> origin;
  std::string requestedMethod;   // "" when absent
  std::string requestedHeaders;  // "" when absent
};

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  [[nodiscard]] const RequestHead& head() const { return head_; }

 private:
  using string_view = boost::beast::string_view;
  using error_code = boost::beast::error_code;
  using field = boost::beast::http::field;

  void on_request_impl(boost::beast::http::verb, string_view method, string_view target, int version,
                       error_code& ec) override {
    ec = {};
    head_.method.assign(method.data(), method.size());
    head_.target.assign(target.data(), target.size());
    head_.version = version;
  }
  void on_response_impl(int, string_view, int, error_code& ec) override { ec = {}; }
  void on_field_impl(field name, string_view, string_view value, error_code& ec) override {
    ec = {};
    if (name == field::origin && !head_.origin) {
      head_.origin.emplace(value.data(), value.size());
    } else if (name == field::access_control_request_method && !seenRequestedMethod_) {
      seenRequestedMethod_ = true;
      head_.requestedMethod.assign(value.data(), value.size());
    } else if (name == field::access_control_request_headers && !seenRequestedHeaders_) {
      seenRequestedHeaders_ = true;
      head_.requestedHeaders.assign(value.data(), value.size());
    }
  }
  void on_header_impl(error_code& ec) override { ec = {}; }
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code& ec) override { ec = {}; }
  std::size_t on_body_impl(string_view body, error_code& ec) override {
    ec = {};
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) override { ec = {}; }
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override {
    ec = {};
    return body.size();
  }
  void on_finish_impl(error_code& ec) override { ec = {}; }

  RequestHead head_;
  bool seenRequestedMethod_ = false;
  bool seenRequestedHeaders_ = false;
};

}  // namespace httpserver

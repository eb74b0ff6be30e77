/*
 * Builds each Response by filling the two-part AnswerBody and then setting headers. MakeAnswer is
 * the one place a message is created, always as HTTP/1.1 (version 11).
 */
#include "httpserver/answer.hpp"

#include <utility>

namespace httpserver {

namespace {

constexpr const char* kPlainText = "text/plain; charset=utf-8";

Response MakeAnswer(http::status status, std::shared_ptr<const std::string> shared, std::string own) {
  Response res{status, 11};
  res.body().shared = std::move(shared);
  res.body().own = std::move(own);
  return res;
}

}  // namespace

Response JsonAnswer(std::string json) {
  json.push_back('\n');
  Response res = MakeAnswer(http::status::ok, nullptr, std::move(json));
  res.set(http::field::content_type, "application/json");
  return res;
}

Response JsonAnswer(std::shared_ptr<const std::string> json) {
  // The line feed goes into `own`, so the shared JSON is sent unchanged and followed by "\n"
  // without being copied.
  Response res = MakeAnswer(http::status::ok, std::move(json), "\n");
  res.set(http::field::content_type, "application/json");
  return res;
}

Response ErrorAnswer(http::status status, std::string_view message) {
  std::string text(message);
  text.push_back('\n');
  // A fresh message: no Content-Length or type prepared for another answer survives into this one.
  Response res = MakeAnswer(status, nullptr, std::move(text));
  res.set(http::field::content_type, kPlainText);
  // nosniff keeps browsers from reading the error text as anything but plain text.
  res.set("X-Content-Type-Options", "nosniff");
  return res;
}

Response TextAnswer(std::string text) {
  Response res = MakeAnswer(http::status::ok, nullptr, std::move(text));
  res.set(http::field::content_type, kPlainText);
  return res;
}

Response EmptyAnswer(http::status status) { return MakeAnswer(status, nullptr, {}); }

}  // namespace httpserver

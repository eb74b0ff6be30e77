#pragma once
// The cross-origin layer as a pure decision: from the few request headers it looks at to the headers
// it adds and whether it answers the request itself (a preflight, 200 with an empty body, never
// routed). No credentials, maximum age or exposed headers are ever granted.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace httpserver {

struct CorsPolicy {
  // Allowed origins, lower-cased; a request's origin is lower-cased before it is compared.
  std::vector<std::string> allowedOrigins;
};

// The two development origins and the two viewer origins of this build.
[[nodiscard]] const CorsPolicy& DefaultCorsPolicy();

struct CorsRequest {
  std::string_view method;                 // as sent, case kept
  std::optional<std::string_view> origin;  // first "Origin" value; nullopt when there is none
  std::string_view requestedMethod;        // "Access-Control-Request-Method", "" when absent
  std::string_view requestedHeaders;       // "Access-Control-Request-Headers", "" when absent
};

struct CorsDecision {
  bool preflight = false;                                    // answer now: 200, empty body, `headers` only
  std::vector<std::pair<std::string, std::string>> headers;  // in order; "Vary" may repeat
};

[[nodiscard]] CorsDecision DecideCors(const CorsPolicy& policy, const CorsRequest& request);

// "content-type, X-CUSTOM" -> {"Content-Type", "X-Custom"}: split at commas and spaces, keep letters,
// digits, '-', '.', '_', and capitalise the first character of each piece and each one after '-'.
[[nodiscard]] std::vector<std::string> NormaliseHeaderNames(std::string_view list);

}  // namespace httpserver

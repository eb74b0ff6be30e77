/*
 * Decides the CORS headers for a request from a fixed list of lower-cased origins and the methods
 * GET, DELETE and OPTIONS, compared without regard to ASCII case. DecideCors first sorts the
 * request into a preflight or an ordinary request. It then uses OriginAllowed and MethodAllowed to
 * choose the Access-Control headers it adds. For a preflight it also echoes the requested method
 * in upper case and the requested header names as rewritten by NormaliseHeaderNames.
 */
#include "httpserver/cors.hpp"

#include <algorithm>

namespace httpserver {

namespace {

// The case mapping is ASCII only and independent of the locale; other bytes pass through
// unchanged.
char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ToLower);
  return out;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), ToUpper);
  return out;
}

bool OriginAllowed(const CorsPolicy& policy, std::string_view origin) {
  return std::ranges::find(policy.allowedOrigins, Lower(origin)) != policy.allowedOrigins.end();
}

bool MethodAllowed(std::string_view method) {
  const std::string upper = Upper(method);
  return upper == "GET" || upper == "DELETE" || upper == "OPTIONS";
}

std::string NormalisePiece(std::string_view piece) {
  std::string out;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool kept = letter || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!kept) continue;
    if (letter) {
      // Capitalisation looks at the original neighbour, so a dropped character still counts: "x*y"
      // becomes "Xy". Likewise "content_type" becomes "Content_type", because '_' is not '-'.
      const bool capital = i == 0 || piece[i - 1] == '-';
      out.push_back(capital ? ToUpper(c) : ToLower(c));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

const CorsPolicy& DefaultCorsPolicy() {
  static const CorsPolicy policy{{
      Lower("http://localhost:5173"),
      Lower("http://localhost:9000"),
      Lower(ZOLT_VIEWER_ORIGIN),
      Lower(ZOLT_VIEWER_TEST_ORIGIN),
  }};
  return policy;
}

std::vector<std::string> NormaliseHeaderNames(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The <= lets an empty list or a trailing separator run one more pass on an empty piece, which
  // is then dropped. Adjacent separators, as in "a, b", likewise give an empty piece between ','
  // and ' '.
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(", ", start);
    if (end == std::string_view::npos) end = list.size();
    std::string name = NormalisePiece(list.substr(start, end - start));
    if (!name.empty()) names.push_back(std::move(name));
    start = end + 1;
  }
  return names;
}

CorsDecision DecideCors(const CorsPolicy& policy, const CorsRequest& request) {
  CorsDecision decision;
  auto add = [&decision](std::string name, std::string value) {
    decision.headers.emplace_back(std::move(name), std::move(value));
  };

  // An OPTIONS request without Origin or without Access-Control-Request-Method is handled as an
  // ordinary request and routed.
  const bool preflight = request.method == "OPTIONS" && request.origin && !request.requestedMethod.empty();
  if (!preflight) {
    add("Vary", "Origin");
    // Vary: Origin is sent whether or not the origin is allowed, so caches keep answers for
    // different origins apart.
    if (request.origin && OriginAllowed(policy, *request.origin) && MethodAllowed(request.method)) {
      add("Access-Control-Allow-Origin", std::string(*request.origin));
    }
    return decision;
  }

  decision.preflight = true;
  add("Vary", "Origin");
  add("Vary", "Access-Control-Request-Method");
  add("Vary", "Access-Control-Request-Headers");
  // A refused preflight is still answered directly, with only the Vary headers and no
  // Access-Control grant.
  if (!OriginAllowed(policy, *request.origin) || !MethodAllowed(request.requestedMethod)) return decision;

  add("Access-Control-Allow-Origin", std::string(*request.origin));
  add("Access-Control-Allow-Methods", Upper(request.requestedMethod));
  const std::vector<std::string> names = NormaliseHeaderNames(request.requestedHeaders);
  if (!names.empty()) {
    std::string joined;
    for (const std::string& name : names) {
      if (!joined.empty()) joined += ", ";
      joined += name;
    }
    add("Access-Control-Allow-Headers", std::move(joined));
  }
  return decision;
}

}  // namespace httpserver

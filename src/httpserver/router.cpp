/*
 * Maps a method and path to a RouteDecision by first refusing any method outside a fixed list,
 * then scanning a fixed table of four routes. A path that matches no entry keeps the default
 * NotFound. A path that matches only under other methods yields MethodNotAllowed, with those
 * methods collected as the allowed list.
 */
#include "httpserver/router.hpp"

#include <algorithm>
#include <array>

namespace httpserver {

namespace {

struct RouteEntry {
  std::string_view path;
  bool group;  // also serves path + "/"
  std::string_view method;
  Endpoint endpoint;
};

constexpr std::array<RouteEntry, 4> kRoutes{{
    {"/ping", false, "GET", Endpoint::Ping},
    {"/records", true, "GET", Endpoint::ListRecords},
    {"/records", true, "DELETE", Endpoint::DeleteRecord},
    {"/signal", false, "GET", Endpoint::GetSignal},
}};

// Methods the router knows at all; any other is refused before the path is looked at.
constexpr std::array<std::string_view, 9> kKnownMethods{
    "CONNECT", "DELETE", "GET", "HEAD", "OPTIONS", "PATCH", "POST", "PUT", "TRACE",
};

// A group entry accepts exactly one trailing slash: "/records/" matches "/records", while
// "/records//" and "/records/x" do not.
bool PathMatches(const RouteEntry& route, std::string_view path) {
  if (path == route.path) return true;
  return route.group && path.size() == route.path.size() + 1 && path.starts_with(route.path) &&
         path.back() == '/';
}

}  // namespace

RouteDecision Route(std::string_view method, std::string_view path) {
  RouteDecision decision;
  if (std::ranges::find(kKnownMethods, method) == kKnownMethods.end()) {
    decision.kind = RouteDecision::Kind::MethodNotAllowed;
    return decision;
  }
  for (const RouteEntry& route : kRoutes) {
    if (!PathMatches(route, path)) continue;
    if (route.method == method) {
      decision.kind = RouteDecision::Kind::Found;
      decision.endpoint = route.endpoint;
      // A Found decision ends the scan and drops any methods gathered from earlier entries for the
      // same path.
      decision.allow.clear();
      return decision;
    }
    // Each entry whose path matches but whose method differs adds its method in table order, so
    // "POST /records" gets GET and then DELETE.
    decision.kind = RouteDecision::Kind::MethodNotAllowed;
    decision.allow.push_back(route.method);
  }
  return decision;
}

}  // namespace httpserver

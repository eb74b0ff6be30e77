#pragma once
// The route table and the decision made from it, free of I/O: which endpoint serves a method and path,
// or which 404/405 answer falls out of the table. Paths match exactly and case-sensitively; the
// "/records" routes form a group, so "/records/" is served like "/records".

#include <string_view>
#include <vector>

namespace httpserver {

enum class Endpoint { Ping, ListRecords, DeleteRecord, GetSignal };

struct RouteDecision {
  enum class Kind {
    Found,             // run `endpoint`
    NotFound,          // 404 "404 page not found"
    MethodNotAllowed,  // 405, one "Allow" line per entry of `allow` (empty for unknown methods)
  };
  Kind kind = Kind::NotFound;
  Endpoint endpoint = Endpoint::Ping;
  std::vector<std::string_view> allow;
};

// `method` exactly as sent; `path` is the request target without its query string.
[[nodiscard]] RouteDecision Route(std::string_view method, std::string_view path);

}  // namespace httpserver

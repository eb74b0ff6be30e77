// TEMPORARY skeleton.
#include "httpserver/httpserver.hpp"

namespace httpserver {
void Start() {}
}  // namespace httpserver

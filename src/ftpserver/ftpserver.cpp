// TEMPORARY skeleton.
#include "ftpserver/ftpserver.hpp"

namespace ftpserver {
void Start() {}
}  // namespace ftpserver

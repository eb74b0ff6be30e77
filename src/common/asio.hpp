#pragma once
// Include this instead of Asio headers directly: Boost 1.74's awaitable.hpp uses
// std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>

#pragma once

#include "http_types.hpp"

namespace server {

/// A TCP port that was free on every loopback address a moment ago: `preferred` when it is,
/// otherwise one the operating system picks. Returns 0 with `error` set when no port can be had.
unsigned short FindPort(asio::io_context& context, unsigned short preferred, error_code& error);

} // namespace server

#pragma once

#include <base/http_types.hpp>

#include <boost/system/result.hpp>

namespace server {

/// A TCP port that was free on every loopback address a moment ago: `preferred` when it is,
/// otherwise one the operating system picks; the system's error when no port can be had.
boost::system::result<unsigned short> FindPort(asio::io_context& context, unsigned short preferred);

} // namespace server

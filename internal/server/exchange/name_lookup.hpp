#pragma once

#include <base/http_types.hpp>

#include <boost/system/result.hpp>

#include <string>

namespace server {

/// The addresses of `host`, or why there are none. A lookup whose caller is cancelled (by the
/// deadline of its exchange) is abandoned and fails with beast::error::timeout: the system's
/// lookup cannot be cancelled, so it runs on a thread of its own that neither the caller nor the
/// io_context's end waits for. Calls for the same host and port share one lookup; when every one
/// of the few lookup threads is taken, a call waits for one, and fails with
/// asio::error::try_again if it is cancelled first. Names under ".local" are asked by multicast
/// DNS instead (LookUpMulticastName).
asio::awaitable<boost::system::result<tcp::resolver::results_type>>
LookUpName(const std::string& host, unsigned short port);

} // namespace server

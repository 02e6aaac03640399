#pragma once

#include "http_types.hpp"

#include <chrono>
#include <string>

namespace server {

/// The addresses of `host`, or why there are none. A lookup still under way at `deadline` is
/// abandoned and fails with beast::error::timeout: the system's lookup cannot be cancelled, so
/// it runs on a thread of its own that neither the caller nor the io_context's end waits for.
/// Names under ".local" are asked by multicast DNS instead (LookUpMulticastName).
asio::awaitable<std::pair<error_code, tcp::resolver::results_type>>
LookUpName(const std::string& host, unsigned short port,
           std::chrono::steady_clock::time_point deadline);

} // namespace server

#pragma once

#include "http_types.hpp"

#include <chrono>
#include <string>

namespace server {

/// The addresses of `host`, or why there are none. A lookup still under way at `deadline` is
/// abandoned and fails with beast::error::timeout: the system's lookup cannot be cancelled, so
/// it runs on a thread of its own that neither the caller nor the io_context's end waits for.
/// Calls for the same host and port share one lookup; when every one of the few lookup threads
/// is taken, a call waits for one, and fails with asio::error::try_again if none frees in time.
asio::awaitable<std::pair<error_code, tcp::resolver::results_type>>
LookUpName(const std::string& host, unsigned short port,
           std::chrono::steady_clock::time_point deadline);

} // namespace server

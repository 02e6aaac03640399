#pragma once

#include <base/http_types.hpp>

#include <string_view>

namespace server {

/// Serves `routes` on loopback until the console interrupt (Ctrl+C), printing the banner with
/// `title` and opening the browser. Returns after a graceful shutdown; a serving failure ends
/// the process with status 1 instead.
void Run(Handler routes, std::string_view title);

} // namespace server

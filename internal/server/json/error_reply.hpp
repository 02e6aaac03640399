#pragma once

#include <base/http_types.hpp>

#include <string_view>

namespace server {

/// The JSON error reply: `status`, Content-Type "application/json", and the body
/// {"error":"<message>"} followed by a line feed.
HTTPResponse JSONError(http::status status, std::string_view message);

} // namespace server

#pragma once

#include <string>
#include <string_view>

namespace server {

/// The canonical form of a URL path: rooted, without empty, "." or ".." segments, keeping a
/// trailing slash.
std::string CleanPath(std::string_view path);

} // namespace server

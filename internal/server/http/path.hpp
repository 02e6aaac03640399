#pragma once

#include <string>
#include <string_view>

namespace server {

/// The canonical form of a URL path: rooted, without empty, "." or ".." segments, keeping a
/// trailing slash.
std::string CleanPath(std::string_view path);

/// Whether `path` is already in that form (CleanPath would return it unchanged): nearly every
/// path a browser asks for, checked without building anything.
bool IsCleanPath(std::string_view path);

} // namespace server

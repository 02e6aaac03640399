#pragma once

#include <boost/system/result.hpp>
#include <boost/url/url_view.hpp>

#include <string>
#include <string_view>

namespace server {

/// The canonical form of a URL path: rooted, without empty, "." or ".." segments, keeping a
/// trailing slash.
std::string CleanPath(std::string_view path);

/// Whether `path` is already in that form (CleanPath would return it unchanged): nearly every
/// path a browser asks for, checked without building anything.
bool IsCleanPath(std::string_view path);

/// A request's target as this server reads every one: origin-form, where "//x" is a path and
/// not a host, or the absolute form a proxy sends; an error for anything else.
boost::system::result<boost::urls::url_view> ParseRequestTarget(std::string_view target);

} // namespace server

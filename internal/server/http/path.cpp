/*
 * Keeps URL paths canonical. IsCleanPath scans a path for a missing root or an empty, "." or ".."
 * segment without allocating. CleanPath rebuilds a path from its segments, dropping empty and "."
 * ones and letting ".." remove the segment before it. ParseRequestTarget picks the URL grammar by
 * the target's first character.
 */
#include "path.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <vector>

namespace server {

// Rooted, and no segment is empty (but the one after a final "/"), "." or "..".
bool IsCleanPath(std::string_view path) {
    if (!path.starts_with('/'))
        return false;
    // Starting after the root and stopping at the end lets a trailing "/" pass: for "/a/", only
    // "a" is read.
    for (std::size_t start = 1; start < path.size();) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return false;
        start = end + 1;
    }
    return true;
}

std::string CleanPath(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view segment = path.substr(start, end - start);
        if (segment == "..") {
            // ".." at the root stays at the root.
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }

    std::string cleaned;
    cleaned.reserve(path.size() + 1);
    for (std::string_view segment : segments) {
        cleaned += '/';
        cleaned += segment;
    }
    // A path left with no segments becomes "/", and a trailing slash is kept: "/a/b/../" gives
    // "/a/".
    if (cleaned.empty() || (path.ends_with('/')))
        cleaned += '/';
    return cleaned;
}

boost::system::result<boost::urls::url_view> ParseRequestTarget(std::string_view target) {
    return target.starts_with('/') ? boost::urls::parse_origin_form(target)
                                   : boost::urls::parse_absolute_uri(target);
}

} // namespace server

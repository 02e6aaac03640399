#pragma once

#include <base/http_types.hpp>

#include <string>
#include <utility>
#include <vector>

namespace server {

/// A route table. A pattern ending in "/" matches every path below it, any other pattern only
/// itself; the longest match wins. Only the path routes, never the method. Paths with empty, "."
/// or ".." segments are first answered with a permanent redirect to their clean form.
class Router {
  public:
    void Handle(std::string pattern, Handler handler);

    /// Answers one request through the matching route; 404 when none matches, 400 for a target
    /// that is no URL, both as JSON errors.
    asio::awaitable<HTTPResponse> operator()(const IncomingRequest& request) const;

  private:
    const Handler* match(std::string_view path) const;

    std::vector<std::pair<std::string, Handler>> routes_;
};

} // namespace server

#include "router.hpp"

#include "path.hpp"

#include <json/error_reply.hpp>

#include <boost/url/encode.hpp>
#include <boost/url/rfc/pchars.hpp>

namespace server {

namespace {

// Refused as every other error is, so the page reads one shape.
HTTPResponse refusal(http::status status) {
    return JSONError(status, std::string(http::obsolete_reason(status)));
}

// Characters a path may hold unencoded.
constexpr auto kPathChars = boost::urls::pchars + '/';

HTTPResponse redirectTo(std::string_view cleanPath, boost::urls::url_view target) {
    std::string location = boost::urls::encode(cleanPath, kPathChars);
    if (target.has_query())
        location += "?" + std::string(target.encoded_query());
    HTTPResponse response{http::status::moved_permanently, 11};
    response.set(http::field::location, location);
    return response;
}

asio::awaitable<HTTPResponse> answerWith(HTTPResponse response) {
    co_return response;
}

} // namespace

void Router::Handle(std::string pattern, Handler handler) {
    routes_.emplace_back(std::move(pattern), std::move(handler));
}

const Handler* Router::match(std::string_view path) const {
    const Handler* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [pattern, handler] : routes_) {
        bool matches = pattern.ends_with('/') ? path.starts_with(pattern) : path == pattern;
        if (matches && pattern.size() >= bestLength) {
            best = &handler;
            bestLength = pattern.size();
        }
    }
    return best;
}

// Not a coroutine itself: a routed request is answered by its handler's own coroutine.
asio::awaitable<HTTPResponse> Router::operator()(const IncomingRequest& request) const {
    // A proxy-style absolute target routes by its path.
    auto target = ParseRequestTarget(request.Message.target());
    if (!target)
        return answerWith(refusal(http::status::bad_request));

    std::string path = target->path();
    if (!IsCleanPath(path))
        return answerWith(redirectTo(CleanPath(path), *target));

    const Handler* handler = match(path);
    if (!handler)
        return answerWith(refusal(http::status::not_found));
    return (*handler)(request);
}

} // namespace server

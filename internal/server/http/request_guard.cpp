#include "request_guard.hpp"

#include <json/error_reply.hpp>

#include <array>

namespace server {

namespace {

constexpr std::array<std::string_view, 3> kLoopbackHosts{"localhost", "127.0.0.1", "[::1]"};

bool isLoopbackHost(std::string_view host, unsigned short serverPort) {
    const std::string portSuffix = ":" + std::to_string(serverPort);
    for (std::string_view name : kLoopbackHosts) {
        if (beast::iequals(host, name))
            return true;
        // With port 8080, "LOCALHOST:8080" matches: its length is 9 plus 5, the name compares
        // without case, and ":8080" compares exactly.
        if (host.size() == name.size() + portSuffix.size() &&
            beast::iequals(host.substr(0, name.size()), name) &&
            host.substr(name.size()) == portSuffix)
            return true;
    }
    return false;
}

// Compared piece by piece: no string is built for a check every call of the page makes.
bool isOwnOrigin(std::string_view origin, unsigned short serverPort) {
    constexpr std::string_view scheme = "http://";
    if (origin.size() < scheme.size() || !beast::iequals(origin.substr(0, scheme.size()), scheme))
        return false;
    origin.remove_prefix(scheme.size());
    const std::string portSuffix = ":" + std::to_string(serverPort);
    // Unlike the Host check, an Origin without this server's port is refused.
    if (!origin.ends_with(portSuffix))
        return false;
    origin.remove_suffix(portSuffix.size());
    for (std::string_view name : kLoopbackHosts)
        if (beast::iequals(origin, name))
            return true;
    return false;
}

} // namespace

bool IsOwnPageCall(const HTTPRequest& request, unsigned short serverPort) {
    auto host = request.find(http::field::host);
    if (host == request.end() || !isLoopbackHost(host->value(), serverPort))
        return false;
    auto origin = request.find(http::field::origin);
    // A request without an Origin passes on its Host alone.
    return origin == request.end() || isOwnOrigin(origin->value(), serverPort);
}

std::optional<HTTPResponse> RefuseUnlessOwnPage(const IncomingRequest& request, http::verb method) {
    if (!IsOwnPageCall(request.Message, request.ServerPort))
        return JSONError(http::status::forbidden, "Forbidden origin");
    if (request.Message.method() != method)
        return JSONError(http::status::method_not_allowed, "Method not allowed");
    return std::nullopt;
}

} // namespace server

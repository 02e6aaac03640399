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
        if (host.size() == name.size() + portSuffix.size() &&
            beast::iequals(host.substr(0, name.size()), name) &&
            host.substr(name.size()) == portSuffix)
            return true;
    }
    return false;
}

bool isOwnOrigin(std::string_view origin, unsigned short serverPort) {
    const std::string portSuffix = ":" + std::to_string(serverPort);
    for (std::string_view name : kLoopbackHosts)
        if (beast::iequals(origin, "http://" + std::string(name) + portSuffix))
            return true;
    return false;
}

} // namespace

bool IsOwnPageCall(const HTTPRequest& request, unsigned short serverPort) {
    auto host = request.find(http::field::host);
    if (host == request.end() || !isLoopbackHost(host->value(), serverPort))
        return false;
    auto origin = request.find(http::field::origin);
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

/*
 * Answers "/api/network". HandleNetwork first refuses requests that are not from the own page or
 * are not GETs, then reads the interface addresses, and describe writes them as JSON without the
 * link-local ones.
 */
#include "network_handler.hpp"

#include <http/request_guard.hpp>
#include <json/error_reply.hpp>
#include <json/writer.hpp>
#include <platform/network_interfaces.hpp>

namespace server {

namespace {

void appendAddress(std::string& out, const InterfaceAddress& entry) {
    out += "{\"address\":";
    AppendJSONString(out, entry.Address.to_string());
    out += ",\"prefix\":" + std::to_string(entry.Prefix);
    // An address with no interface name gets no "interface" key at all.
    if (!entry.Interface.empty()) {
        out += ",\"interface\":";
        AppendJSONString(out, entry.Interface);
    }
    out += '}';
}

std::string describe(const std::vector<InterfaceAddress>& addresses) {
    std::string body = "{\"addresses\":[";
    bool first = true;
    for (const auto& entry : addresses) {
        // No unit is found through an address the computer gave itself.
        if (IsLinkLocal(entry.Address))
            continue;
        // first changes only when an entry is written, so skipped link-local addresses never cause
        // a leading or doubled comma.
        if (!first)
            body += ',';
        first = false;
        appendAddress(body, entry);
    }
    body += "]}\n";
    return body;
}

} // namespace

asio::awaitable<HTTPResponse> HandleNetwork(const IncomingRequest& request) {
    if (auto refusal = RefuseUnlessOwnPage(request, http::verb::get))
        co_return std::move(*refusal);
    auto addresses = ListInterfaceAddresses();
    // A failure to list the networks becomes a 500 carrying the system's message.
    if (!addresses)
        co_return JSONError(http::status::internal_server_error,
                            "Cannot list this computer's networks: " + addresses.error().message());
    // 11 is HTTP/1.1.
    HTTPResponse response{http::status::ok, 11};
    response.set(http::field::content_type, "application/json");
    response.body() = describe(*addresses);
    co_return response;
}

} // namespace server

#include "neighbour_handler.hpp"

#include "neighbour_query.hpp"

#include <http/request_guard.hpp>
#include <json/error_reply.hpp>
#include <json/writer.hpp>
#include <lookup/name_lookup.hpp>
#include <platform/neighbours.hpp>
#include <platform/network_interfaces.hpp>

#include <cstdio>
#include <optional>
#include <variant>

namespace server {

namespace {

using asio::ip::address_v4;

// The port the name is looked up for, as the relay's calls to the unit are made.
constexpr unsigned short kUnitPort = 80;

struct Answer {
    address_v4 address;
    std::optional<MacAddress> mac;
};

// The address found for `name`, or the page's words for why there is none, as the relay says.
asio::awaitable<Result<address_v4>> lookUp(const std::string& name) {
    auto found = co_await LookUpMulticastName(name, kUnitPort);
    if (!found)
        co_return Failure("Cannot reach " + name + ": " + found.error().message());
    for (const auto& entry : *found)
        if (entry.endpoint().address().is_v4())
            co_return entry.endpoint().address().to_v4();
    co_return Failure("Cannot reach " + name + ": no IPv4 address for this name");
}

asio::awaitable<Result<address_v4>> addressOf(const NeighbourQuery& query) {
    if (const auto* address = std::get_if<address_v4>(&query))
        co_return *address;
    co_return co_await lookUp(std::get<std::string>(query));
}

// Only an address on one of this computer's networks has a neighbour entry worth trusting:
// for any other the table is not read at all.
Result<std::optional<MacAddress>> macOf(const address_v4& address) {
    auto networks = ListInterfaceAddresses();
    if (!networks)
        return Failure("Cannot list this computer's networks: " + networks.error().message());
    if (!IsOnNetworks(address, *networks))
        return std::optional<MacAddress>();
    auto mac = FindNeighbour(address);
    if (!mac)
        return Failure("Cannot read this computer's neighbour table: " + mac.error().message());
    return *mac;
}

std::string textOf(const MacAddress& mac) {
    std::string text;
    for (std::uint8_t byte : mac) {
        char pair[4];
        std::snprintf(pair, sizeof(pair), "%02X", byte);
        if (!text.empty())
            text += ':';
        text += pair;
    }
    return text;
}

std::string describe(const Answer& answer) {
    std::string body = "{\"address\":";
    AppendJSONString(body, answer.address.to_string());
    body += ",\"mac\":";
    if (answer.mac)
        AppendJSONString(body, textOf(*answer.mac));
    else
        body += "null";
    body += "}\n";
    return body;
}

} // namespace

asio::awaitable<HTTPResponse> HandleNeighbour(const IncomingRequest& request) {
    if (auto refusal = RefuseUnlessOwnPage(request, http::verb::get))
        co_return std::move(*refusal);
    auto query = ReadNeighbourQuery(request.Message.target());
    if (!query)
        co_return JSONError(http::status::bad_request, "Invalid 'address': " + query.error());
    auto address = co_await addressOf(*query);
    if (!address)
        co_return JSONError(http::status::bad_gateway, address.error());
    auto mac = macOf(*address);
    if (!mac)
        co_return JSONError(http::status::internal_server_error, mac.error());
    HTTPResponse response{http::status::ok, 11};
    response.set(http::field::content_type, "application/json");
    response.body() = describe({*address, *mac});
    co_return response;
}

} // namespace server

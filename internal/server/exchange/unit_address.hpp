#pragma once

#include <base/http_types.hpp>
#include <base/result.hpp>

#include <boost/asio/ip/address.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace server {

/// Where the page asked a call to go: its "ip", read once and checked whole.
struct UnitAddress {
    std::string Written;    ///< the "ip" as the page gave it, for the words of a failure
    std::string Host;       ///< the host as written (an IPv6 address in its brackets)
    std::string HostHeader; ///< the host, with ":port" when a port was written
    unsigned short Port = 80;
    std::optional<asio::ip::address> Literal; ///< the host when it is an address, not a name
};

/// The unit address in `ip`: a host name, an IPv4 address or an IPv6 address in brackets,
/// optionally followed by ":" and a port from 1 to 65535 (none, or an empty one, means 80).
/// A failure names the problem in words that start "Invalid 'ip': ".
Result<UnitAddress> ParseUnitAddress(std::string_view ip);

/// A unit address with the one endpoint its host stood for when the call began: every
/// request of the call, its Digest retry included, goes there.
struct ResolvedUnit {
    UnitAddress Address;
    tcp::endpoint Endpoint;
    std::string Key; ///< EndpointKey(Endpoint), made once for all that is kept per unit
};

/// The endpoint as one key ("198.51.100.71:80", "[::1]:80"), for what is kept per unit.
std::string EndpointKey(const tcp::endpoint& endpoint);

} // namespace server

#pragma once

#include <base/result.hpp>

#include <boost/asio/ip/address_v4.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace server {

/// What "/api/neighbour" is asked about: an IPv4 address, or a name under ".local" (ASCII
/// letters, digits, '-' and '.' only) to look up first.
using NeighbourQuery = std::variant<boost::asio::ip::address_v4, std::string>;

/// The one `address` parameter of a request target, or in words what is wrong with it: missing,
/// repeated, empty, too long, a character no address or host name holds, or neither an IPv4
/// address in dotted form nor a name under ".local".
Result<NeighbourQuery> ReadNeighbourQuery(std::string_view target);

} // namespace server

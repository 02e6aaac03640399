#pragma once

#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/result.hpp>

#include <array>
#include <cstdint>
#include <optional>

namespace server {

/// A link-layer (Ethernet, Wi-Fi) address, as its six bytes.
using MacAddress = std::array<std::uint8_t, 6>;

/// The link-layer address this computer's neighbour table holds for `address`: nothing when it
/// holds no complete one (never resolved, resolving, failed). Reads the table only; it never
/// asks the network. Linux reads it by netlink, Windows by iphlpapi; other systems have no
/// reader yet and always get nothing. Or why the system could not give its table.
boost::system::result<std::optional<MacAddress>>
FindNeighbour(const boost::asio::ip::address_v4& address);

} // namespace server

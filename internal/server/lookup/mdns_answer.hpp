#pragma once

#include <boost/asio/ip/address_v4.hpp>

#include <optional>
#include <string_view>

namespace server {

/// The address that the multicast DNS answer `message` gives for the name `labels` (wire form,
/// as EncodeName makes it): the first A record of that name, in any section, with a unicast
/// address and a lifetime. Nothing when it gives none, and nothing from a message that is
/// larger than 9000 bytes, not a plain answer, or malformed anywhere: the message is
/// untrusted, every length and offset in it is checked.
std::optional<boost::asio::ip::address_v4> FindAddress(std::string_view message,
                                                       std::string_view labels);

/// Whether a unit can be reached at `address`: not 0.0.0.0/8, loopback, multicast or reserved
/// (240/4, the broadcast address among them).
bool IsUnicastAddress(const boost::asio::ip::address_v4& address);

} // namespace server

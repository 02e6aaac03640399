#pragma once

#include <boost/asio/ip/address_v4.hpp>
#include <boost/system/result.hpp>

#include <string>
#include <vector>

namespace server {

/// One IPv4 address of this computer on a network interface that is up.
struct InterfaceAddress {
    boost::asio::ip::address_v4 Address;
    unsigned Prefix = 0;   ///< length of the network's prefix, 0 to 32
    std::string Interface; ///< the interface's name in UTF-8; empty where the system gives none

    bool operator==(const InterfaceAddress&) const = default;
};

/// This computer's IPv4 addresses on interfaces that are up, read from the system on each call;
/// loopback interfaces are left out, link-local addresses (169.254/16) are not. Or why the
/// system could not list them.
boost::system::result<std::vector<InterfaceAddress>> ListInterfaceAddresses();

/// Whether `address` is link-local (169.254/16, RFC 3927): what a computer gives itself without a
/// network to ask, on the link whatever this computer's own addresses.
bool IsLinkLocal(const boost::asio::ip::address_v4& address);

/// Whether `address` is on one of `networks`: within the prefix of one of their addresses.
bool IsOnNetworks(const boost::asio::ip::address_v4& address,
                  const std::vector<InterfaceAddress>& networks);

} // namespace server

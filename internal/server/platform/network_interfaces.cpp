/*
 * Decides whether an IPv4 address lies in a network given by an address and a prefix length, both
 * for the fixed link-local range and for a list of this computer's interface addresses. Both
 * public checks reduce to one masked comparison in sameNetwork.
 */
#include "network_interfaces.hpp"

#include <algorithm>
#include <cstdint>

namespace server {

namespace {

constexpr unsigned kAddressBits = 32;
// RFC 3927 §2.1: 169.254/16.
constexpr std::uint32_t kLinkLocalNetwork = 0xA9FE0000;
constexpr unsigned kLinkLocalPrefix = 16;

bool sameNetwork(const boost::asio::ip::address_v4& a, const boost::asio::ip::address_v4& b,
                 unsigned prefix) {
    // Clamping keeps the shift below 32, so a prefix above 32 compares the whole address.
    prefix = std::min(prefix, kAddressBits);
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined; prefix 24
    // gives ~0 << 8, that is 0xFFFFFF00.
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (kAddressBits - prefix);
    return (a.to_uint() & mask) == (b.to_uint() & mask);
}

} // namespace

bool IsLinkLocal(const boost::asio::ip::address_v4& address) {
    return sameNetwork(address, boost::asio::ip::address_v4(kLinkLocalNetwork), kLinkLocalPrefix);
}

bool IsOnNetworks(const boost::asio::ip::address_v4& address,
                  const std::vector<InterfaceAddress>& networks) {
    return std::any_of(networks.begin(), networks.end(), [&](const InterfaceAddress& network) {
        return sameNetwork(address, network.Address, network.Prefix);
    });
}

} // namespace server

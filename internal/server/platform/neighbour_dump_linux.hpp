#pragma once

#include "neighbours.hpp"

#include <boost/system/result.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace server {

/// The reading of a netlink dump of the IPv4 neighbour table (RTM_GETNEIGH), one datagram after
/// the other, for the complete link-layer address of one IPv4 address. Every length is checked
/// against the datagram; what is not well formed ends the reading with an error.
class NeighbourDump {
  public:
    /// Whether the dump goes on past the datagram read.
    enum class Progress { More, Ended };

    /// Reads the answers to the request numbered `sequence`, looking for `address`.
    NeighbourDump(const boost::asio::ip::address_v4& address, std::uint32_t sequence);

    /// Reads one datagram: whether the dump ended with it. An error when the kernel reports one
    /// or the datagram is malformed.
    boost::system::result<Progress> Read(std::string_view datagram);

    /// The address found, nothing when no complete entry was read or two disagree.
    std::optional<MacAddress> Found() const;

  private:
    void note(const MacAddress& found);

    std::uint32_t address_; // in network byte order, as NDA_DST holds it
    std::uint32_t sequence_;
    std::optional<MacAddress> found_;
    bool conflicting_ = false;
};

} // namespace server

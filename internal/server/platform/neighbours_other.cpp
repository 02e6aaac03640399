#include "neighbours.hpp"

namespace server {

// No reader of this system's neighbour table yet (macOS would need its routing sysctl): the
// page then treats every address found by name as not confirmed.
boost::system::result<std::optional<MacAddress>> FindNeighbour(const boost::asio::ip::address_v4&) {
    return std::optional<MacAddress>();
}

} // namespace server

#pragma once

#include <base/http_types.hpp>

namespace server {

/// The handler of "/api/neighbour?address=A", for this server's own page only (as
/// "/api/network"): A is an IPv4 address or a name under ".local", looked up once by multicast
/// DNS (502 when nothing answers). A GET answers {"address":"198.51.100.71",
/// "mac":"02:A1:B2:C3:D4:E5"}: the link-layer address this computer's neighbour table holds for
/// it, or null when it holds none or the address is on none of this computer's networks (the
/// table is not even read then). A bad A gets 400, other methods 405.
asio::awaitable<HTTPResponse> HandleNeighbour(const IncomingRequest& request);

} // namespace server

#pragma once

#include <base/http_types.hpp>

namespace server {

/// The handler of "/api/network", for this server's own page only (as "/api/rpc"): a GET
/// answers where this computer is, {"addresses":[{"address":"192.0.2.2","prefix":24,
/// "interface":"Wi-Fi"}, ...]}, read afresh: its IPv4 addresses on interfaces that are up,
/// without loopback and link-local ones. Other methods get 405.
asio::awaitable<HTTPResponse> HandleNetwork(const IncomingRequest& request);

} // namespace server

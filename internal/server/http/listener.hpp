#pragma once

#include <base/http_types.hpp>

#include <boost/system/result.hpp>

#include <array>
#include <vector>

namespace server {

/// The addresses this program listens on: loopback only, so no other machine reaches the relay.
inline const std::array<asio::ip::address, 2> kLoopbackAddresses{
    asio::ip::make_address_v4("127.0.0.1"), asio::ip::make_address_v6("::1")};

/// Opens `acceptor` on `endpoint` and starts listening; the port is never shared with a listener
/// of another process.
error_code OpenListener(tcp::acceptor& acceptor, const tcp::endpoint& endpoint);

/// True when the error says this machine lacks the address (IPv6 switched off), rather than that
/// the port is busy.
bool IsAddressUnavailable(const error_code& error);

/// Where and why listening failed.
struct ListenFailure {
    tcp::endpoint Endpoint;
    error_code Error;
};

/// Listeners on `port` of every loopback address this machine has: one it lacks (IPv6 switched
/// off) is skipped, but IPv4 loopback must work. A failure closes those already opened.
boost::system::result<std::vector<tcp::acceptor>, ListenFailure>
OpenLoopbackListeners(const asio::any_io_executor& executor, unsigned short port);

} // namespace server

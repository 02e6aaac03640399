/*
 * Opens the loopback listeners. Each acceptor is opened, made IPv6-only for an IPv6 address, made
 * exclusive to this process, bound and set listening, in that order, and is closed again on the
 * first failing step. OpenLoopbackListeners does this for each loopback address and stops at the
 * first failure, naming its endpoint.
 */
#include "listener.hpp"

#include <platform/exclusive_port.hpp>

#include <boost/asio/ip/v6_only.hpp>

namespace server {

error_code OpenListener(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
    error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error && endpoint.address().is_v6())
        acceptor.set_option(asio::ip::v6_only(true), error);
    if (!error)
        error = MakePortExclusive(acceptor);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        error_code ignored;
        acceptor.close(ignored);
    }
    return error;
}

bool IsAddressUnavailable(const error_code& error) {
    return error == asio::error::address_family_not_supported ||
           error == boost::system::errc::address_not_available ||
           error == asio::error::operation_not_supported;
}

boost::system::result<std::vector<tcp::acceptor>, ListenFailure>
OpenLoopbackListeners(const asio::any_io_executor& executor, unsigned short port) {
    std::vector<tcp::acceptor> listeners;
    listeners.reserve(kLoopbackAddresses.size());
    for (const auto& address : kLoopbackAddresses) {
        tcp::acceptor acceptor(executor);
        const tcp::endpoint endpoint(address, port);
        const error_code error = OpenListener(acceptor, endpoint);
        // Only an IPv6 address the machine lacks is skipped. An IPv4 failure, or an IPv6 port in
        // use, ends the call, and the acceptors opened so far close when `listeners` is destroyed.
        if (error && address.is_v6() && IsAddressUnavailable(error))
            continue;
        if (error)
            return ListenFailure{endpoint, error};
        listeners.push_back(std::move(acceptor));
    }
    return listeners;
}

} // namespace server

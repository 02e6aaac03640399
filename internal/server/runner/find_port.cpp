#include "find_port.hpp"

#include <http/listener.hpp>

namespace server {

namespace {

// How often to ask the system for another port when its pick is busy on the other address.
constexpr int kPickAttempts = 20;

// Probes `port` on every loopback address, closing each probe at once.
error_code probe(asio::io_context& context, unsigned short port) {
    auto listeners = OpenLoopbackListeners(context.get_executor(), port);
    return listeners ? error_code() : listeners.error().Error;
}

// A port the system picks on IPv4 loopback that is also free on the other addresses.
boost::system::result<unsigned short> pickPort(asio::io_context& context) {
    error_code error;
    for (int attempt = 0; attempt < kPickAttempts; ++attempt) {
        tcp::acceptor acceptor(context);
        if (error_code failed = OpenListener(acceptor, tcp::endpoint(kLoopbackAddresses[0], 0)))
            return failed; // the system has no port to give
        const unsigned short port = acceptor.local_endpoint(error).port();
        error_code ignored;
        acceptor.close(ignored);
        if (!error && !(error = probe(context, port)))
            return port;
    }
    return error;
}

} // namespace

boost::system::result<unsigned short> FindPort(asio::io_context& context,
                                               unsigned short preferred) {
    if (!probe(context, preferred))
        return preferred;
    return pickPort(context);
}

} // namespace server

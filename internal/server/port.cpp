#include "port.hpp"

#include "listen_socket.hpp"

namespace server {

namespace {

// How often to ask the system for another port when its pick is busy on the other address.
constexpr int kPickAttempts = 20;

// Probes `port` on every loopback address, closing each probe at once. An address the machine
// does not have is skipped, but IPv4 loopback must work.
error_code probe(asio::io_context& context, unsigned short port) {
    for (const auto& address : kLoopbackAddresses) {
        tcp::acceptor acceptor(context);
        error_code error = OpenListener(acceptor, tcp::endpoint(address, port));
        if (error && !(address.is_v6() && IsAddressUnavailable(error)))
            return error;
    }
    return {};
}

unsigned short pickPort(asio::io_context& context, error_code& error) {
    for (int attempt = 0; attempt < kPickAttempts; ++attempt) {
        tcp::acceptor acceptor(context);
        error = OpenListener(acceptor, tcp::endpoint(kLoopbackAddresses[0], 0));
        if (error)
            return 0;
        unsigned short port = acceptor.local_endpoint(error).port();
        error_code ignored;
        acceptor.close(ignored);
        if (!error && !(error = probe(context, port)))
            return port;
    }
    return 0;
}

} // namespace

unsigned short FindPort(asio::io_context& context, unsigned short preferred, error_code& error) {
    error = probe(context, preferred);
    if (!error)
        return preferred;
    return pickPort(context, error);
}

} // namespace server

#include "exclusive_port.hpp"

namespace server {

// On POSIX systems SO_REUSEADDR only skips the TIME_WAIT wait: two listeners still cannot share
// a port.
error_code MakePortExclusive(tcp::acceptor& acceptor) {
    error_code error;
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
    return error;
}

} // namespace server

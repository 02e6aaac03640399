#include "exclusive_port.hpp"

#include <winsock2.h>

namespace server {

// Windows lets a second socket bind a port that is already listened on unless the first one
// asks for exclusive use.
error_code MakePortExclusive(tcp::acceptor& acceptor) {
    error_code error;
    using Exclusive = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor.set_option(Exclusive(true), error);
    return error;
}

} // namespace server

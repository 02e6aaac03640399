#include "routes.hpp"

#include <http/router.hpp>
#include <relay/handle_rpc.hpp>
#include <relay/network_handler.hpp>

namespace installer {

server::Handler BuildRoutes() {
    server::Router routes;
    routes.Handle("/", HandlePage);
    routes.Handle("/api/rpc", server::HandleRPC);
    routes.Handle("/api/network", server::HandleNetwork);
    return routes;
}

} // namespace installer

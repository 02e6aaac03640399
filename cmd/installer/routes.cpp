#include "routes.hpp"

#include <http/router.hpp>
#include <relay/handle_rpc.hpp>

namespace installer {

server::Handler BuildRoutes() {
    server::Router routes;
    routes.Handle("/", HandlePage);
    routes.Handle("/api/rpc", server::HandleRPC);
    return routes;
}

} // namespace installer

#include "routes.hpp"

#include <relay.hpp>
#include <router.hpp>

namespace installer {

server::Handler BuildRoutes() {
    server::Router routes;
    routes.Handle("/", HandlePage);
    routes.Handle("/api/rpc", server::HandleRPC);
    return routes;
}

} // namespace installer

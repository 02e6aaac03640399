/*
 * Builds the installer's route table: the setup page and its texts go to this program's handlers,
 * the relay, network, neighbour and Wi-Fi paths to shared server handlers, and the router is
 * returned as one handler.
 */
#include "routes.hpp"

#include <computer/neighbour_handler.hpp>
#include <computer/network_handler.hpp>
#include <http/router.hpp>
#include <relay/handle_rpc.hpp>
#include <wifi/wifi_handler.hpp>

namespace installer {

server::Handler BuildRoutes() {
    server::Router routes;
    routes.Handle("/", HandlePage);
    routes.Handle("/api/rpc", server::HandleRPC);
    routes.Handle("/api/network", server::HandleNetwork);
    routes.Handle("/api/neighbour", server::HandleNeighbour);
    routes.Handle("/api/wifi", server::HandleWifi);
    routes.Handle("/api/wifi/join", server::HandleWifiJoin);
    routes.Handle("/api/wifi/leave", server::HandleWifiLeave);
    // Registered under the same prefix that the texts handler strips to find the language code.
    routes.Handle(std::string(kTextsPrefix), HandleTexts);
    return routes;
}

} // namespace installer

// Systems without a joining backend yet: joining is never offered.
#include "wifi_join.hpp"

namespace server {

WifiResult CheckWifiJoining() {
    return WifiFailure{WifiFault::Unavailable,
                       "joining Wi-Fi networks is not built for this system"};
}

WifiResult JoinUnitNetwork(std::string_view, std::chrono::steady_clock::duration) {
    return CheckWifiJoining();
}

WifiResult LeaveUnitNetwork() {
    return {};
}

} // namespace server

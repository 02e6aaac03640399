#pragma once

#include <boost/system/result.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace server {

/// The one network this program ever joins: the unit's own. No other name reaches the system.
inline constexpr std::string_view kUnitNetworkName = "TORVIK-ATS";

/// How long a join may take, from the request to an IPv4 address on the unit's network.
inline constexpr std::chrono::seconds kJoinLimit{30};

/// Why joining is not available, or why a join or a leave failed.
enum class WifiFault {
    Unavailable,   ///< no way to join here (no NetworkManager, no Native Wifi service, ...)
    NoAdapter,     ///< no Wi-Fi adapter
    WifiOff,       ///< the adapter's radio is off
    WrongPassword, ///< the network refused the passphrase
    NotInRange,    ///< no network of that name in range
    SeveralUnits,  ///< more than one network of that name in range
    SystemRefused, ///< the system would not do it; its own words are in the detail
    TimedOut,      ///< no address on the network within the limit
};

/// A fault with the system's own words about it (never the passphrase), possibly empty.
struct WifiFailure {
    WifiFault Fault = WifiFault::Unavailable;
    std::string Detail;
};

/// Nothing, or why not.
using WifiResult = boost::system::result<void, WifiFailure>;

/// Whether `passphrase` is one a WPA2-Personal network takes: 8 to 63 printable ASCII characters
/// or 64 hexadecimal digits (the key itself). Checked before anything reaches the system.
bool IsWifiPassphrase(std::string_view passphrase);

/// Overwrites `secret` with zeros, in a way the compiler keeps, and empties it.
void WipeSecret(std::string& secret);

// The operations below block, some for seconds: call them off the server's thread, one at a
// time. Each platform keeps what it joined between calls.

/// Whether this computer can join Wi-Fi networks through this program, or why not.
WifiResult CheckWifiJoining();

/// Joins the unit's network with `passphrase` (already checked) as a network the system does
/// not save, and waits until this computer has an IPv4 address on it, at most `limit`.
WifiResult JoinUnitNetwork(std::string_view passphrase, std::chrono::steady_clock::duration limit);

/// Leaves the network that JoinUnitNetwork joined, after which the system returns to the network
/// it prefers; nothing is left when this program joined nothing.
WifiResult LeaveUnitNetwork();

} // namespace server

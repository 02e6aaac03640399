#pragma once

#include <base/http_types.hpp>

namespace server {

// Joining the unit's own Wi-Fi network "TORVIK-ATS" for the page, and leaving it again. Only the
// program's own page may call these (as "/api/rpc": 403 for another Host or Origin, 405 for
// another method, both as {"error":"..."}). Every other answer is JSON too; a failure names a
// stable `reason` for the page to word in its language, an English `error`, and the system's
// own words in `detail` when it gave any. Reasons:
//   unavailable     joining is not possible here (no NetworkManager, no Native Wifi, ...)
//   no_adapter      this computer has no Wi-Fi adapter
//   wifi_off        its Wi-Fi is switched off
//   wrong_password  the network refused the password
//   not_in_range    no "TORVIK-ATS" network in range
//   several_units   more than one "TORVIK-ATS" in range (only where the system tells)
//   system_refused  the system would not do it (its words in `detail`)
//   timed_out       no address on the network within the limit
//   busy            a join is under way already
//   not_joined      there is nothing this program joined to leave
//   bad_request     the body is not {"password":"..."}
//   unexpected_field a member other than "password", such as a network's name, was sent
//   invalid_password not 8 to 63 printable ASCII characters nor 64 hexadecimal digits
// The password is never logged, kept after the join, nor part of any answer.

/// GET "/api/wifi": whether this computer can join the unit's network through the program,
/// {"available":true,"network":"TORVIK-ATS","limitSeconds":30,"joining":false,"joined":false};
/// when not, "available" is false with `reason` (unavailable, no_adapter, wifi_off) and `detail`.
/// While a join is under way it answers at once from what it knows, asking the system nothing.
asio::awaitable<HTTPResponse> HandleWifi(const IncomingRequest& request);

/// POST "/api/wifi/join" with {"password":"..."}: joins "TORVIK-ATS" and waits for an IPv4 address
/// on it, at most `limitSeconds`. 200 {"joined":true,"network":"TORVIK-ATS"}; else {"joined":false,
/// "reason":...,"error":...}: 400 for the request's own faults, 409 busy, 503 for unavailable,
/// no_adapter and wifi_off, 504 timed_out, 502 for the other refusals.
asio::awaitable<HTTPResponse> HandleWifiJoin(const IncomingRequest& request);

/// POST "/api/wifi/leave": leaves the network this program joined (the system then returns to
/// the network it prefers): 200 {"left":true}; 409 {"left":false,"reason":"not_joined"} when the
/// program joined nothing (the system is not asked), 409 busy during a join, 502 system_refused.
asio::awaitable<HTTPResponse> HandleWifiLeave(const IncomingRequest& request);

} // namespace server

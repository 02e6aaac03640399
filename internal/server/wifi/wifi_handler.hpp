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

/// GET "/api/wifi": whether this computer can join the unit's network through the program and
/// how the last join went: {"available":true,"network":"TORVIK-ATS","limitSeconds":30,
/// "joining":false,"joined":false,"lastJoin":null}. When joining is not possible "available" is
/// false with `reason` (unavailable, no_adapter, wifi_off), `error` and maybe `detail`. While a
/// join is under way it answers at once ("joining":true), asking the system nothing; once it
/// ends, "lastJoin" is {"joined":true} or {"joined":false,"reason":...,"error":...[,"detail":...]}
/// (reasons: any of the system's above but busy and not_joined) until the next join starts.
asio::awaitable<HTTPResponse> HandleWifi(const IncomingRequest& request);

/// POST "/api/wifi/join" with {"password":"..."}: starts joining "TORVIK-ATS" and answers at once,
/// 202 {"joining":true,"network":"TORVIK-ATS","limitSeconds":30}; the join then takes up to that
/// long (the system's calls may add a few seconds), and GET "/api/wifi" tells when it has ended
/// and how. Refused: 400 {"joined":false,"reason":bad_request|unexpected_field|invalid_password,
/// "error":...}, 409 busy while another join is under way.
asio::awaitable<HTTPResponse> HandleWifiJoin(const IncomingRequest& request);

/// POST "/api/wifi/leave": leaves the network this program joined (the system then returns to
/// the network it prefers): 200 {"left":true}; 409 {"left":false,"reason":"not_joined"} when the
/// program joined nothing (the system is not asked), 409 busy during a join; 502 system_refused
/// or 504 timed_out (the system did not answer within 10 s) when leaving failed.
asio::awaitable<HTTPResponse> HandleWifiLeave(const IncomingRequest& request);

} // namespace server

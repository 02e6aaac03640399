#pragma once

#include <base/http_types.hpp>

namespace server {

/// True when a relay call comes from this server's own page or from a program on this machine:
/// the Host names a loopback address (with this server's port or none), and an Origin, when
/// sent, is this server's own. Refuses web sites that post across origins or rebind DNS.
bool IsOwnPageCall(const HttpRequest& request, unsigned short serverPort);

} // namespace server

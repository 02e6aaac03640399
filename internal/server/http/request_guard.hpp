#pragma once

#include <base/http_types.hpp>

#include <optional>

namespace server {

/// True when a relay call comes from this server's own page or from a program on this machine:
/// the Host names a loopback address (with this server's port or none), and an Origin, when
/// sent, is this server's own. Refuses web sites that post across origins or rebind DNS.
bool IsOwnPageCall(const HTTPRequest& request, unsigned short serverPort);

/// The refusal of a call to one of the program's endpoints, which take only `method` from the
/// program's own page: 403 for another origin, 405 for another method; nothing for a call that
/// may go on.
std::optional<HTTPResponse> RefuseUnlessOwnPage(const IncomingRequest& request, http::verb method);

} // namespace server

#pragma once

#include "mdns_error.hpp"

#include <base/http_types.hpp>

#include <boost/system/result.hpp>

#include <string>
#include <string_view>

namespace server {

/// Whether `host` is a name under ".local" (a final dot allowed), which only multicast DNS
/// knows: the unit's own name on the home network is "<id>.local".
bool IsMulticastName(std::string_view host);

/// The address of `host`, a name under ".local", asked by one-shot multicast DNS questions
/// (RFC 6762 §5.1) on each IPv4 network of this computer, a few times; the first valid answer
/// wins. Never through the system's resolver. Ends when its caller is cancelled (by the
/// deadline of its exchange), and some 5 s after it began when nothing answered.
asio::awaitable<boost::system::result<tcp::resolver::results_type>>
LookUpMulticastName(const std::string& host, unsigned short port);

} // namespace server

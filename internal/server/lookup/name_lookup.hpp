#pragma once

#include <base/http_types.hpp>

#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include <string>
#include <string_view>

namespace server {

/// The addresses of `host`, or why there are none. A lookup whose caller is cancelled (by the
/// deadline of its exchange) is abandoned and fails with beast::error::timeout: the system's
/// lookup cannot be cancelled, so it runs on a thread of its own that neither the caller nor the
/// io_context's end waits for. Calls for the same host and port share one lookup; when every one
/// of the few lookup threads is taken, a call waits for one, and fails with
/// asio::error::try_again if it is cancelled first. Names under ".local" are asked by multicast
/// DNS instead (LookUpMulticastName).
asio::awaitable<boost::system::result<tcp::resolver::results_type>>
LookUpName(const std::string& host, unsigned short port);

/// Whether `host` is a name under ".local" (a final dot allowed), which only multicast DNS
/// knows: the unit's own name on the home network is "<id>.local".
bool IsMulticastName(std::string_view host);

/// Whether `name` (dotted) can be asked for at all: no empty label, none longer than 63 bytes,
/// at most 255 in wire form (RFC 1035 §2.3.4).
bool IsWellFormedName(std::string_view name);

/// The address of `host`, a name under ".local", asked by one-shot multicast DNS questions
/// (RFC 6762 §5.1) on each IPv4 network of this computer, a few times; the first valid answer
/// wins. Never through the system's resolver. Ends when its caller is cancelled (by the
/// deadline of its exchange), and some 5 s after it began when nothing answered.
asio::awaitable<boost::system::result<tcp::resolver::results_type>>
LookUpMulticastName(const std::string& host, unsigned short port);

/// Why a multicast DNS search found no address (category "multicast DNS").
enum class MulticastLookupError {
    NoAnswer = 1,
    NoNetwork,
    InvalidName,
    TooManySearches,
};

/// The error code of `error`, in the "multicast DNS" category.
boost::system::error_code make_error_code(MulticastLookupError error);

} // namespace server

template <> struct boost::system::is_error_code_enum<server::MulticastLookupError> {
    static constexpr bool value = true;
};

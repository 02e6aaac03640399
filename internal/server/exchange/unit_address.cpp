#include "unit_address.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <charconv>

namespace server {

namespace urls = boost::urls;

namespace {

// A host name (at most 255 bytes), a colon and a port: anything longer is no address.
constexpr std::size_t kMaxAddressLength = 255 + 6;
constexpr unsigned short kDefaultPort = 80;
constexpr unsigned kHighestPort = 65535;

constexpr std::string_view kGiveOnly =
    "Invalid 'ip': give only a host name or address, optionally with \":\" and a port";

// The address fills only the host part of the unit's URL; these would let it change the rest,
// control characters would split the Host header, and a percent escape or a byte beyond ASCII
// is no part of a unit's name.
bool holdsMoreThanAddress(std::string_view ip) {
    return std::any_of(ip.begin(), ip.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte >= 0x7f || c == '/' || c == '?' || c == '#' || c == '@' ||
               c == '\\' || c == '%';
    });
}

// What an authority holds, read by Boost.URL and kept.
struct AuthorityParts {
    std::string host; // as written, an IPv6 address in its brackets
    std::string port; // as written, empty when none
    urls::host_type type = urls::host_type::none;
    std::optional<asio::ip::address> literal;
};

AuthorityParts partsOf(const urls::authority_view& authority, std::size_t skipped) {
    AuthorityParts parts;
    parts.host = std::string(authority.encoded_host().substr(skipped));
    parts.port = std::string(authority.port());
    parts.type = authority.host_type();
    if (parts.type == urls::host_type::ipv4)
        parts.literal = asio::ip::address_v4(authority.host_ipv4_address().to_bytes());
    else if (parts.type == urls::host_type::ipv6)
        parts.literal = asio::ip::address_v6(authority.host_ipv6_address().to_bytes());
    return parts;
}

// Boost.URL 1.81 refuses a name that begins like an IPv4 address ("127.0.0.1.nip.io",
// "192.168.33.1."), which RFC 3986 reads as a name; read with a letter before it, it is one.
std::optional<AuthorityParts> readAuthority(std::string_view ip) {
    if (auto authority = urls::parse_authority(ip))
        return partsOf(*authority, 0);
    if (ip.starts_with('['))
        return std::nullopt;
    const std::string lettered = "x" + std::string(ip);
    auto authority = urls::parse_authority(lettered);
    if (!authority || authority->host_type() != urls::host_type::name)
        return std::nullopt;
    return partsOf(*authority, 1);
}

// The written port as a number from 1 to 65535; none or an empty one is HTTP's 80.
Result<unsigned short> portOf(std::string_view written) {
    if (written.empty())
        return kDefaultPort;
    unsigned value = 0;
    const char* end = written.data() + written.size();
    auto [stop, error] = std::from_chars(written.data(), end, value);
    if (error != std::errc() || stop != end || value == 0 || value > kHighestPort)
        return Failure("Invalid 'ip': the port \"" + std::string(written) +
                       "\" is not a number from 1 to 65535");
    return static_cast<unsigned short>(value);
}

} // namespace

Result<UnitAddress> ParseUnitAddress(std::string_view ip) {
    if (ip.size() > kMaxAddressLength)
        return Failure("Invalid 'ip': longer than a host name and port can be");
    if (holdsMoreThanAddress(ip))
        return Failure(std::string(kGiveOnly));
    auto authority = readAuthority(ip);
    if (!authority)
        return Failure("Invalid 'ip': not a host name or address (an IPv6 address goes in "
                       "brackets: \"[::1]\")");
    if (authority->host.empty())
        return Failure("Invalid 'ip': no host before the port");
    if (authority->type == urls::host_type::ipvfuture)
        return Failure("Invalid 'ip': not a host name, IPv4 or IPv6 address");
    auto port = portOf(authority->port);
    if (!port)
        return Failure(port.error());

    UnitAddress address;
    address.Written = std::string(ip);
    address.Host = std::move(authority->host);
    address.Port = *port;
    address.HostHeader = address.Host;
    if (!authority->port.empty())
        address.HostHeader += ":" + std::to_string(*port);
    address.Literal = authority->literal;
    return address;
}

std::string EndpointKey(const tcp::endpoint& endpoint) {
    const asio::ip::address address = endpoint.address();
    std::string key = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return key + ":" + std::to_string(endpoint.port());
}

} // namespace server

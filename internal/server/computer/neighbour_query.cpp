/*
 * Turns a request target into a NeighbourQuery through checks in a fixed order. theParameter pulls
 * out the one "address" value, and ReadNeighbourQuery refuses it when empty, too long or holding a
 * stray character. classify then sorts what remains into an IPv4 address or a ".local" name. Each
 * refusal is a Failure in plain words, and a character from the request appears in it only through
 * shown.
 */
#include "neighbour_query.hpp"

#include <http/path.hpp>
#include <lookup/name_lookup.hpp>

#include <boost/url/parse.hpp>
#include <boost/url/rfc/ipv4_address_rule.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace server {

namespace urls = boost::urls;

namespace {

constexpr std::string_view kParameter = "address";
// RFC 1035 §2.3.4: 255 bytes in wire form are 253 characters in dotted form, without the final
// dot.
constexpr std::size_t kLongestName = 253;

bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

// The character as the message can show it: printable ones quoted, others by their code, so
// that nothing from outside reaches the page but plain text.
std::string shown(char c) {
    // Cast so that bytes above 0x7F print as 0x80 to 0xFF rather than as negatives; a space (0x20)
    // shows as "the byte 0x20".
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F)
        return std::string("'") + c + "'";
    // "0x", two hex digits and the terminator need 5 of these 8 bytes.
    char code[8];
    std::snprintf(code, sizeof(code), "0x%02X", byte);
    return std::string("the byte ") + code;
}

Result<std::string> theParameter(std::string_view text) {
    auto target = server::ParseRequestTarget(text);
    if (!target)
        return Failure("not a valid request target");
    std::optional<std::string> value;
    for (const auto& parameter : target->params()) {
        if (parameter.key != kParameter)
            continue;
        // "?address=a&address=b" is refused rather than settled by picking one.
        if (value)
            return Failure("given more than once");
        value = parameter.value;
    }
    if (!value)
        return Failure("missing");
    return Result<std::string>(boost::system::in_place_value, std::move(*value));
}

Result<NeighbourQuery> classify(const std::string& value) {
    if (auto ipv4 = urls::parse_ipv4_address(value))
        return NeighbourQuery(boost::asio::ip::address_v4(ipv4->to_uint()));
    if (std::all_of(value.begin(), value.end(),
                    [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
        return Failure("not an IPv4 address in dotted form (four numbers from 0 to 255)");
    if (!IsMulticastName(value))
        return Failure("neither an IPv4 address in dotted form nor a name under \".local\"");
    if (!IsWellFormedName(value))
        return Failure("a name with an empty part or one longer than 63 characters");
    return NeighbourQuery(value);
}

} // namespace

Result<NeighbourQuery> ReadNeighbourQuery(std::string_view target) {
    auto value = theParameter(target);
    if (!value)
        return Failure(value.error());
    if (value->empty())
        return Failure("empty");
    // A final dot is not counted: 254 characters ending in '.' count as 253 and pass, while 254
    // without one fail.
    if (value->size() - (value->ends_with('.') ? 1 : 0) > kLongestName)
        return Failure("longer than " + std::to_string(kLongestName) +
                       " characters, more than a host name can have");
    // Only the first offending character is named; classify therefore sees letters, digits, '-'
    // and '.' only.
    if (auto bad = std::find_if_not(value->begin(), value->end(), isNameCharacter);
        bad != value->end())
        return Failure(shown(*bad) + " is in no IPv4 address or host name");
    return classify(*value);
}

} // namespace server

/*
 * Reads a join request body and returns its passphrase. The body is parsed with a depth limit into
 * an arena local to the call. It must be an object whose only member is a string "password", and
 * that string must pass the passphrase check; a failing passphrase is wiped before the refusal is
 * returned.
 */
#include "join_request.hpp"

#include <json/reader.hpp>
#include <platform/wifi_join.hpp>

#include <boost/json/monotonic_resource.hpp>

namespace server {

namespace json = boost::json;

namespace {

constexpr std::string_view kPasswordMember = "password";
// An object holding one string: anything deeper is no join request.
constexpr std::size_t kMaxDepth = 4;

} // namespace

boost::system::result<std::string, JoinRequestFault> ReadJoinRequest(std::string_view body) {
    json::monotonic_resource storage;
    json::parse_options options;
    options.max_depth = kMaxDepth;
    auto value = ReadFirstJSONValue(body, options, &storage);
    if (!value || !value->is_object())
        return JoinRequestFault::BadRequest;
    const json::object& object = value->get_object();
    // Any other member refuses the request before the password is looked at, so
    // {"ssid":"x","password":"longenough"} gives UnexpectedField even though its password is fine.
    for (const auto& member : object)
        if (member.key() != kPasswordMember)
            return JoinRequestFault::UnexpectedField;
    const auto* password = object.if_contains(kPasswordMember);
    if (!password || !password->is_string())
        return JoinRequestFault::BadRequest;
    // The copy outlives the parsed value, whose storage goes away with `storage` when the function
    // returns.
    std::string passphrase(password->get_string());
    if (!IsWifiPassphrase(passphrase)) {
        WipeSecret(passphrase);
        return JoinRequestFault::InvalidPassword;
    }
    return passphrase;
}

} // namespace server

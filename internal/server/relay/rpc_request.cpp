#include "rpc_request.hpp"

#include <json/reader.hpp>

#include <boost/beast/core/string.hpp>
#include <boost/json/monotonic_resource.hpp>

namespace server {

namespace json = boost::json;

namespace {

// Deep enough for any real parameters, shallow enough that writing the frame back out
// (recursively) cannot exhaust the stack.
constexpr std::size_t kMaxDepth = 256;

// The member named `key`: an exact match first, else the last one that differs only in case.
const json::value* findMember(const json::object& object, std::string_view key) {
    if (auto exact = object.find(key); exact != object.end())
        return &exact->value();
    const json::value* found = nullptr;
    for (const auto& member : object)
        if (boost::beast::iequals(member.key(), key))
            found = &member.value();
    return found;
}

const char* kindName(json::kind kind) {
    switch (kind) {
    case json::kind::null:
        return "null";
    case json::kind::bool_:
        return "a boolean";
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
        return "a number";
    case json::kind::string:
        return "a string";
    case json::kind::array:
        return "an array";
    case json::kind::object:
        return "an object";
    }
    return "a value";
}

// Reads a string member into `out`; absent or null leaves it empty.
Result<void> readString(const json::object& object, std::string_view key, std::string& out) {
    const json::value* value = findMember(object, key);
    if (!value || value->is_null())
        return {};
    if (!value->is_string())
        return Failure("member \"" + std::string(key) + "\" must be a string, not " +
                       kindName(value->kind()));
    out = value->get_string();
    return {};
}

std::string describe(const JSONReadFault& fault) {
    if (fault.Error == json::error::incomplete)
        return "unexpected end of JSON input";
    if (fault.Error == json::error::exponent_overflow)
        return "number out of range at offset " + std::to_string(fault.Offset);
    return fault.Error.message() + " at offset " + std::to_string(fault.Offset);
}

Result<json::value> readFirstValue(std::string_view body, json::storage_ptr storage) {
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return Failure("EOF");
    json::parse_options options;
    options.max_depth = kMaxDepth;
    auto value = ReadFirstJSONValue(body, options, std::move(storage));
    if (!value)
        return Failure(describe(value.error()));
    return std::move(*value);
}

} // namespace

Result<RPCRequest> DecodeRPCRequest(std::string_view body) {
    // A call's value usually fits here, so reading it allocates nothing; what is kept is
    // copied out of it.
    unsigned char buffer[4096];
    json::monotonic_resource scratch(buffer, sizeof buffer);
    auto value = readFirstValue(body, &scratch);
    if (!value)
        return Failure(value.error());
    RPCRequest request;
    if (value->is_null())
        return request; // a null body decodes to an empty call
    if (!value->is_object())
        return Failure(std::string("expected an object, got ") + kindName(value->kind()));

    const json::object& object = value->get_object();
    for (auto [key, field] :
         {std::pair{"ip", &request.IP}, std::pair{"method", &request.Method},
          std::pair{"auth_user", &request.AuthUser}, std::pair{"auth_pass", &request.AuthPass}})
        if (auto read = readString(object, key, *field); !read)
            return Failure(read.error());
    if (const json::value* params = findMember(object, "params"))
        request.Params = *params;
    return request;
}

} // namespace server

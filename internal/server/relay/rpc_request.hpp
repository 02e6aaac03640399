#pragma once

#include <base/result.hpp>

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace server {

/// One call of the page to the relay.
struct RPCRequest {
    std::string IP;            ///< "ip": host name or address, optionally with ":port"
    std::string Method;        ///< "method": passed on unchanged
    boost::json::value Params; ///< "params": null when absent or null
    std::string AuthUser;      ///< "auth_user": empty means no credentials
    std::string AuthPass;      ///< "auth_pass": empty means no credentials
};

/// The call in the first JSON value of `body`; bytes after that value are ignored. Member names
/// match regardless of letter case, an exact match first. A failure is a short description of
/// the fault ("EOF" for an empty body).
Result<RPCRequest> DecodeRPCRequest(std::string_view body);

} // namespace server

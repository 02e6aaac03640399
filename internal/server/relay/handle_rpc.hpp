#pragma once

#include <base/http_types.hpp>

namespace server {

/// The handler of "/api/rpc": checks the call, frames it, sends it to the unit (answering a
/// Digest challenge once when the call carries credentials) and answers with the unit's status
/// and body, or with a JSON error reply of its own.
asio::awaitable<HTTPResponse> HandleRPC(const IncomingRequest& request);

} // namespace server

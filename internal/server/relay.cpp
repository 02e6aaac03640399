/*
 * Relays a page's RPC call to a unit over HTTP. HandleRPC checks the caller's origin, the method
 * and the body, builds a frame and posts it to the unit's /rpc path, then answers with the unit's
 * status and body. When the unit answers 401 and the call carries both a user and a password,
 * retryWithDigest answers the challenge once and relays whatever comes back; any unreachable unit
 * becomes a 502.
 */
#include "relay.hpp"

#include "digest.hpp"
#include "frame.hpp"
#include "request_guard.hpp"
#include "rpc_request.hpp"
#include "unit_client.hpp"

#include <algorithm>

namespace server {

namespace {

// These go into the Digest hash, so they have to match the request actually made; the URI is the
// path that unitURL appends.
constexpr std::string_view kDigestMethod = "POST";
constexpr std::string_view kDigestURI = "/rpc";

// The address fills only the host part of the unit's URL; these would let it change the rest.
bool holdsMoreThanAddress(std::string_view ip) {
    // Characters from \t to \r cover tab, line feed, vertical tab, form feed and carriage return.
    // A colon is not refused, so "host:port" passes.
    return std::any_of(ip.begin(), ip.end(), [](char c) {
        return c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' || c == ' ' ||
               (c >= '\t' && c <= '\r');
    });
}

std::string unitURL(std::string_view ip) {
    return "http://" + std::string(ip) + "/rpc";
}

// The unit's status and bytes, unread and unchanged, as JSON; none of its headers.
HttpResponse relayAnswer(UnitAnswer& answer) {
    HttpResponse response;
    response.result(answer.Status);
    response.set(http::field::content_type, "application/json");
    response.body() = std::move(answer.Body);
    return response;
}

asio::awaitable<HttpResponse> retryWithDigest(const RPCRequest& call, const std::string& url,
                                              const std::string& frame, UnitAnswer& challenged) {
    // Uses nonce count 1 and a fresh cnonce. An empty result, from a challenge with no realm or
    // nonce or from failed randomness, sends the unit's original 401 on to the page.
    std::string authorization = computeDigestAuth(call.AuthUser, call.AuthPass,
                                                  challenged.Challenge, kDigestMethod, kDigestURI);
    if (authorization.empty())
        co_return relayAnswer(challenged);
    ExchangeResult retry = co_await PostJSON(url, frame, authorization);
    if (!retry.Answer)
        co_return JSONError(http::status::bad_gateway, "Auth retry failed: " + retry.Error);
    co_return relayAnswer(*retry.Answer);
}

} // namespace

asio::awaitable<HttpResponse> HandleRPC(const Request& request) {
    if (!IsOwnPageCall(request.message, request.serverPort))
        co_return JSONError(http::status::forbidden, "Forbidden origin");
    if (request.message.method() != http::verb::post)
        co_return JSONError(http::status::method_not_allowed, "Method not allowed");

    RPCRequest call;
    if (std::string fault = DecodeRPCRequest(request.message.body(), call); !fault.empty())
        co_return JSONError(http::status::bad_request, "Invalid JSON: " + fault);
    if (call.IP.empty() || call.Method.empty())
        co_return JSONError(http::status::bad_request, "Missing 'ip' or 'method'");
    if (holdsMoreThanAddress(call.IP))
        co_return JSONError(http::status::bad_request,
                            "Invalid 'ip': give only a host name or address, optionally with "
                            "\":\" and a port");

    const std::string frame = SerializeFrame({1, call.Method, call.Params});
    const std::string url = unitURL(call.IP);
    // The first attempt is sent without credentials, so a unit that needs none answers at once.
    const std::string noAuthorization;
    ExchangeResult first = co_await PostJSON(url, frame, noAuthorization);
    if (!first.Answer)
        co_return JSONError(http::status::bad_gateway,
                            "Cannot reach " + call.IP + ": " + first.Error);

    // Only a 401 with both user and password given is retried. A 401 without them, or any other
    // status, reaches the page just as the unit sent it.
    if (first.Answer->Status == 401 && !call.AuthUser.empty() && !call.AuthPass.empty())
        co_return co_await retryWithDigest(call, url, frame, *first.Answer);
    co_return relayAnswer(*first.Answer);
}

} // namespace server

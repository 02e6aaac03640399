#include "handle_rpc.hpp"

#include "challenge_memory.hpp"
#include "digest.hpp"
#include "frame.hpp"
#include "request_guard.hpp"
#include "rpc_request.hpp"
#include "unit_turns.hpp"

#include <base/cancellation.hpp>
#include <exchange/unit_client.hpp>
#include <http/header_checks.hpp>
#include <json/error_reply.hpp>

#include <algorithm>

namespace server {

namespace {

constexpr std::string_view kDigestMethod = "POST";
constexpr std::string_view kDigestURI = "/rpc";
// A host name (at most 255 bytes), a colon and a port: anything longer is no address.
constexpr std::size_t kMaxAddressLength = 255 + 6;
// Far beyond any real user name, well within what a header line can carry.
constexpr std::size_t kMaxUserLength = 1024;
// Nobody reads it: the session that stopped the call writes nothing.
constexpr std::string_view kPageLeft = "Call stopped: the page has gone";

// The address fills only the host part of the unit's URL; these would let it change the rest,
// and control characters would split the Host header.
bool holdsMoreThanAddress(std::string_view ip) {
    return HoldsControlChar(ip) || std::any_of(ip.begin(), ip.end(), [](char c) {
               return c == '/' || c == '?' || c == '#' || c == '@' || c == '\\' || c == ' ';
           });
}

// Whether the call can go to a unit, and if not, why. The password only enters the hash,
// so it needs no check, and no fault ever quotes it.
Result<void> checkCall(const RPCRequest& call) {
    if (call.IP.empty() || call.Method.empty())
        return Failure("Missing 'ip' or 'method'");
    if (call.IP.size() > kMaxAddressLength)
        return Failure("Invalid 'ip': longer than a host name and port can be");
    if (holdsMoreThanAddress(call.IP))
        return Failure(
            "Invalid 'ip': give only a host name or address, optionally with \":\" and a port");
    if (HoldsControlChar(call.AuthUser))
        return Failure("Invalid 'auth_user': control characters are not allowed");
    if (call.AuthUser.size() > kMaxUserLength)
        return Failure("Invalid 'auth_user': longer than " + std::to_string(kMaxUserLength) +
                       " bytes");
    return {};
}

bool hasCredentials(const RPCRequest& call) {
    return !call.AuthUser.empty() && !call.AuthPass.empty();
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

// The Authorization answering the challenge this unit last gave for these credentials, or the
// empty string when there is none: the first call to a unit goes without.
std::string rememberedAuthorization(ChallengeMemory& memory, const RPCRequest& call) {
    if (!hasCredentials(call))
        return {};
    auto remembered = memory.NextUse(call.IP, call.AuthUser, call.AuthPass);
    if (!remembered)
        return {};
    return computeDigestAuth(call.AuthUser, call.AuthPass, remembered->challenge, kDigestMethod,
                             kDigestURI, remembered->nonceCount);
}

asio::awaitable<HttpResponse> retryWithDigest(const RPCRequest& call, const std::string& url,
                                              const std::string& frame, UnitAnswer& challenged,
                                              ChallengeMemory& memory) {
    memory.Forget(call.IP, call.AuthUser, call.AuthPass);
    if (!challengeFitsHeader(challenged.Challenge))
        co_return JSONError(http::status::bad_gateway,
                            "Auth retry failed: the unit's challenge holds control characters");
    const std::uint32_t nonceCount = memory.NextCount(extractParam(challenged.Challenge, "nonce"));
    std::string authorization = computeDigestAuth(
        call.AuthUser, call.AuthPass, challenged.Challenge, kDigestMethod, kDigestURI, nonceCount);
    if (authorization.empty())
        co_return relayAnswer(challenged);
    auto retry = co_await PostJSON(url, frame, authorization, Clock::now() + kExchangeLimit);
    if (!retry)
        co_return JSONError(http::status::bad_gateway, "Auth retry failed: " + retry.error());
    if (retry->Status != 401)
        memory.Remember(call.IP, call.AuthUser, call.AuthPass, std::move(challenged.Challenge));
    co_return relayAnswer(*retry);
}

} // namespace

asio::awaitable<HttpResponse> HandleRPC(const IncomingRequest& request) {
    if (!IsOwnPageCall(request.message, request.serverPort))
        co_return JSONError(http::status::forbidden, "Forbidden origin");
    if (request.message.method() != http::verb::post)
        co_return JSONError(http::status::method_not_allowed, "Method not allowed");

    auto decoded = DecodeRPCRequest(request.message.body());
    if (!decoded)
        co_return JSONError(http::status::bad_request, "Invalid JSON: " + decoded.error());
    const RPCRequest& call = *decoded;
    if (auto checked = checkCall(call); !checked)
        co_return JSONError(http::status::bad_request, checked.error());

    const std::string frame = SerializeFrame({1, call.Method, call.Params});
    const std::string url = unitURL(call.IP);
    const auto deadline = Clock::now() + kExchangeLimit;
    auto executor = co_await asio::this_coro::executor;
    // Held to the end of the call, its retry included: the next protected call to this unit
    // then finds the challenge this one leaves, with the count after this one's.
    std::optional<UnitTurns::Turn> turn;
    if (hasCredentials(call)) {
        turn = co_await UnitTurns::Of(executor).Take(call.IP, deadline);
        if (!turn)
            co_return JSONError(
                http::status::bad_gateway,
                "Cannot reach " + call.IP + ": other calls to this unit took the whole " +
                    std::to_string(std::chrono::seconds(kExchangeLimit).count()) + " s");
    }
    // A page that left while the call waited for its turn stops it: nothing goes to the unit.
    if (co_await Cancelled())
        co_return JSONError(http::status::service_unavailable, kPageLeft);
    ChallengeMemory& memory = ChallengeMemory::Of(executor);
    const std::string authorization = rememberedAuthorization(memory, call);
    auto first = co_await PostJSON(url, frame, authorization, deadline);
    if (!first)
        co_return JSONError(http::status::bad_gateway,
                            "Cannot reach " + call.IP + ": " + first.error());

    if (first->Status == 401 && hasCredentials(call)) {
        // Nor does the retry when the page left during the first exchange.
        if (co_await Cancelled())
            co_return JSONError(http::status::service_unavailable, kPageLeft);
        co_return co_await retryWithDigest(call, url, frame, *first, memory);
    }
    co_return relayAnswer(*first);
}

} // namespace server

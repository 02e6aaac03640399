#include "handle_rpc.hpp"

#include "challenge_memory.hpp"
#include "digest.hpp"
#include "frame.hpp"
#include "rpc_request.hpp"
#include "unit_turns.hpp"

#include <base/cancellation.hpp>
#include <exchange/unit_client.hpp>
#include <http/header_checks.hpp>
#include <http/request_guard.hpp>
#include <json/error_reply.hpp>

#include <algorithm>
#include <chrono>

namespace server {

namespace {

constexpr std::string_view kDigestMethod = "POST";
constexpr std::string_view kDigestURI = "/rpc";
// Far beyond any real user name, well within what a header line can carry.
constexpr std::size_t kMaxUserLength = 1024;
// The whole call, its Digest retry included, ends within this, and in any case this long before
// the page's connection stops waiting for the answer (15 s after the request's header), so the
// answer is always written.
constexpr auto kCallLimit = std::chrono::seconds(12);
constexpr auto kTimeToWrite = std::chrono::seconds(1);
// Nobody reads it: the session that stopped the call writes nothing.
constexpr std::string_view kPageLeft = "Call stopped: the page has gone";

bool hasCredentials(const RPCRequest& call) {
    return !call.AuthUser.empty() && !call.AuthPass.empty();
}

// Where the call can go, or why it cannot go to a unit. The password only enters the hash, so it
// needs no check, and no fault ever quotes it.
Result<UnitAddress> checkCall(const RPCRequest& call) {
    if (call.IP.empty() || call.Method.empty())
        return Failure("Missing 'ip' or 'method'");
    auto address = ParseUnitAddress(call.IP);
    if (!address)
        return Failure(address.error());
    if (HoldsControlChar(call.AuthUser))
        return Failure("Invalid 'auth_user': control characters are not allowed");
    if (call.AuthUser.size() > kMaxUserLength)
        return Failure("Invalid 'auth_user': longer than " + std::to_string(kMaxUserLength) +
                       " bytes");
    return address;
}

// The unit's status and bytes, unread and unchanged, as JSON; none of its headers.
HTTPResponse relayAnswer(UnitAnswer& answer) {
    HTTPResponse response;
    response.result(answer.Status);
    response.set(http::field::content_type, "application/json");
    response.body() = std::move(answer.Body);
    return response;
}

std::string seconds(std::chrono::seconds length) {
    return std::to_string(length.count()) + " s";
}

/// What one call holds while it runs: where it goes, its credentials' memory, its time.
struct CallContext {
    const RPCRequest& call;
    const ResolvedUnit& unit;
    const std::string& endpoint; // the key of all that is kept per unit
    ChallengeMemory& memory;
    Clock::time_point end; // of the whole call
};

// The Authorization answering the challenge this unit last gave for these credentials, or the
// empty string when there is none: the first call to a unit goes without.
std::string rememberedAuthorization(const CallContext& context) {
    const RPCRequest& call = context.call;
    if (!hasCredentials(call))
        return {};
    auto remembered = context.memory.NextUse(context.endpoint, call.AuthUser, call.AuthPass);
    if (!remembered)
        return {};
    return computeDigestAuth(call.AuthUser, call.AuthPass, remembered->Challenge, kDigestMethod,
                             kDigestURI, remembered->NonceCount);
}

// The retry goes to the endpoint that sent the challenge, which is the call's own: a challenge
// from a host a redirect pointed at is relayed, never answered.
asio::awaitable<HTTPResponse> retryWithDigest(const CallContext& context, const std::string& frame,
                                              UnitAnswer& challenged) {
    const RPCRequest& call = context.call;
    context.memory.Forget(context.endpoint, call.AuthUser, call.AuthPass);
    if (!challenged.FromUnit)
        co_return relayAnswer(challenged);
    if (!ChallengeFitsHeader(challenged.Challenge))
        co_return JSONError(http::status::bad_gateway,
                            "Auth retry failed: the unit's challenge holds control characters");
    const std::uint32_t nonceCount =
        context.memory.NextCount(context.endpoint, ExtractParam(challenged.Challenge, "nonce"));
    std::string authorization = computeDigestAuth(
        call.AuthUser, call.AuthPass, challenged.Challenge, kDigestMethod, kDigestURI, nonceCount);
    if (authorization.empty())
        co_return relayAnswer(challenged);
    const auto retryEnd = std::min(Clock::now() + kExchangeLimit, context.end);
    const auto length = retryEnd == context.end ? kCallLimit : kExchangeLimit;
    auto retry = co_await PostJSON(context.unit, frame, authorization, {retryEnd, length});
    if (!retry)
        co_return JSONError(http::status::bad_gateway, "Auth retry failed: " + retry.error());
    if (retry->Status != 401)
        context.memory.Remember(context.endpoint, call.AuthUser, call.AuthPass,
                                std::move(challenged.Challenge));
    co_return relayAnswer(*retry);
}

} // namespace

// The call's host is looked up once, and everything kept per unit (turns, challenges, nonce
// counts) is kept by the endpoint it stood for: a name may stand for another host on the next
// call, and that host must never be sent an answer to the unit's challenge.
asio::awaitable<HTTPResponse> HandleRPC(const IncomingRequest& request) {
    if (auto refusal = RefuseUnlessOwnPage(request, http::verb::post))
        co_return std::move(*refusal);

    auto decoded = DecodeRPCRequest(request.Message.body());
    if (!decoded)
        co_return JSONError(http::status::bad_request, "Invalid JSON: " + decoded.error());
    const RPCRequest& call = *decoded;
    auto address = checkCall(call);
    if (!address)
        co_return JSONError(http::status::bad_request, address.error());

    const auto started = Clock::now();
    const auto end = std::min(started + kCallLimit, request.AnswerBy - kTimeToWrite);
    const TimeLimit first{std::min(started + kExchangeLimit, end), kExchangeLimit};
    auto unit = co_await ResolveUnit(*address, first);
    if (!unit)
        co_return JSONError(http::status::bad_gateway,
                            "Cannot reach " + call.IP + ": " + unit.error());
    auto executor = co_await asio::this_coro::executor;
    const CallContext context{call, *unit, unit->Key, ChallengeMemory::Of(executor), end};
    const std::string frame = SerializeFrame({1, call.Method, call.Params});
    // Held to the end of the call, its retry included: the next protected call to this unit
    // then finds the challenge this one leaves, with the count after this one's.
    std::optional<UnitTurns::Turn> turn;
    if (hasCredentials(call)) {
        turn = co_await UnitTurns::Of(executor).Take(context.endpoint, first.End);
        if (!turn)
            co_return JSONError(http::status::bad_gateway,
                                "Cannot reach " + call.IP +
                                    ": other calls to this unit took the whole " +
                                    seconds(kExchangeLimit));
    }
    // A page that left while the call waited for its turn stops it: nothing goes to the unit.
    if (co_await Cancelled())
        co_return JSONError(http::status::service_unavailable, kPageLeft);
    auto answer = co_await PostJSON(*unit, frame, rememberedAuthorization(context), first);
    if (!answer)
        co_return JSONError(http::status::bad_gateway,
                            "Cannot reach " + call.IP + ": " + answer.error());

    if (answer->Status == 401 && hasCredentials(call)) {
        // Nor does the retry when the page left during the first exchange.
        if (co_await Cancelled())
            co_return JSONError(http::status::service_unavailable, kPageLeft);
        co_return co_await retryWithDigest(context, frame, *answer);
    }
    co_return relayAnswer(*answer);
}

} // namespace server

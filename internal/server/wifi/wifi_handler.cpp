/*
 * Answers the page's three Wi-Fi calls: a status check, starting a join, and leaving. Each checks
 * the caller first and then reads or changes a JoinState kept per io_context. A join is handed to
 * the WifiWorker and answered at once; its completion callback later fills the state that the
 * status call reports. Checks and leaves wait on the worker within kQuickBound. Every body builder
 * leaves its JSON object open, and answer() closes it.
 */
#include "wifi_handler.hpp"

#include "join_request.hpp"
#include "wifi_worker.hpp"

#include <http/request_guard.hpp>
#include <json/writer.hpp>

#include <charconv>
#include <cstdlib>
#include <optional>

namespace server {

namespace {

// The time a check or a leave may take: the system answers these at once or has hung.
constexpr auto kQuickBound = std::chrono::seconds(10);
// Tests of a join that never completes shorten the limit with this variable (1 to 30 seconds).
constexpr const char* kTestLimitVariable = "TORVIK_TEST_JOIN_LIMIT_SECONDS";

/// What the program did with the Wi-Fi, kept on the io_context's thread.
class JoinState : public ContextService<JoinState> {
  public:
    // A service of the io_context, so each handler of one io_context reaches the same flags
    // through JoinState::Of.
    explicit JoinState(asio::execution_context& context) : ContextService(context) {}
    // Joining is set by HandleWifiJoin before the worker starts and cleared only by the join's
    // completion callback. Joined stays true across later failed joins until a leave succeeds.
    bool Joining = false;
    bool Joined = false;
    std::optional<WifiResult> LastJoin; ///< how the last join ended, once one has

  private:
    // Nothing to release: the state is plain values in memory.
    void shutdown() override {}
};

// The value is read once, on the first call, and kept. An unset, unparsable or out-of-range
// variable gives kJoinLimit; for example "12" gives 12 s and "0" gives kJoinLimit.
std::chrono::seconds joinLimit() {
    static const std::chrono::seconds limit = [] {
        const char* text = std::getenv(kTestLimitVariable);
        int seconds = 0;
        if (text == nullptr ||
            std::from_chars(text, text + std::strlen(text), seconds).ec != std::errc() ||
            seconds < 1 || seconds > kJoinLimit.count())
            return kJoinLimit;
        return std::chrono::seconds(seconds);
    }();
    return limit;
}

// The stable reason codes the page words in its own language. The final return covers a value that
// matches no enumerator.
std::string_view codeOf(WifiFault fault) {
    switch (fault) {
    case WifiFault::Unavailable:
        return "unavailable";
    case WifiFault::NoAdapter:
        return "no_adapter";
    case WifiFault::WifiOff:
        return "wifi_off";
    case WifiFault::WrongPassword:
        return "wrong_password";
    case WifiFault::NotInRange:
        return "not_in_range";
    case WifiFault::SeveralUnits:
        return "several_units";
    case WifiFault::SystemRefused:
        return "system_refused";
    case WifiFault::TimedOut:
        return "timed_out";
    }
    return "unavailable";
}

// The English counterpart of codeOf for the `error` field. A value that matches no enumerator
// gives empty words.
std::string_view wordsOf(WifiFault fault) {
    switch (fault) {
    case WifiFault::Unavailable:
        return "This computer cannot join Wi-Fi networks through this program";
    case WifiFault::NoAdapter:
        return "This computer has no Wi-Fi adapter";
    case WifiFault::WifiOff:
        return "Wi-Fi is switched off on this computer";
    case WifiFault::WrongPassword:
        return "The network refused the password";
    case WifiFault::NotInRange:
        return "The unit's network is not in range";
    case WifiFault::SeveralUnits:
        return "Several units' networks are in range";
    case WifiFault::SystemRefused:
        return "The system refused to join the network";
    case WifiFault::TimedOut:
        return "The network gave this computer no address in time";
    }
    return "";
}

// Faults of this computer give 503, a join that got no address in time gives 504, and everything
// else the system or the network refused gives 502, e.g. WrongPassword → 502.
http::status statusOf(WifiFault fault) {
    switch (fault) {
    case WifiFault::Unavailable:
    case WifiFault::NoAdapter:
    case WifiFault::WifiOff:
        return http::status::service_unavailable;
    case WifiFault::TimedOut:
        return http::status::gateway_timeout;
    default:
        return http::status::bad_gateway;
    }
}

// Bodies arrive as an unclosed JSON object, and the closing brace is appended here, so every
// builder must leave its object open: "{\"left\":true" becomes {"left":true}.
HTTPResponse answer(http::status status, std::string body) {
    HTTPResponse response{status, 11};
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.body() = std::move(body) + "}\n";
    return response;
}

// ,"reason":...,"error":...[,"detail":...]
void appendFailure(std::string& body, const WifiFailure& failure) {
    body += ",\"reason\":";
    AppendJSONString(body, codeOf(failure.Fault));
    body += ",\"error\":";
    AppendJSONString(body, wordsOf(failure.Fault));
    if (!failure.Detail.empty()) {
        body += ",\"detail\":";
        AppendJSONString(body, failure.Detail);
    }
}

// {"<flag>":false,"reason":...,"error":...[,"detail":...]
std::string refusal(std::string_view flag, std::string_view reason, std::string_view words,
                    std::string_view detail = {}) {
    // The flag names which call failed ("joined" or "left") and is always false here.
    std::string body = "{";
    AppendJSONString(body, flag);
    body += ":false,\"reason\":";
    AppendJSONString(body, reason);
    body += ",\"error\":";
    AppendJSONString(body, words);
    if (!detail.empty()) {
        body += ",\"detail\":";
        AppendJSONString(body, detail);
    }
    return body;
}

HTTPResponse failed(std::string_view flag, const WifiFailure& failure) {
    return answer(statusOf(failure.Fault),
                  refusal(flag, codeOf(failure.Fault), wordsOf(failure.Fault), failure.Detail));
}

// Each refusal of the body is a 400 under the "joined" flag. The default case covers BadRequest.
HTTPResponse refusedRequest(JoinRequestFault fault) {
    switch (fault) {
    case JoinRequestFault::UnexpectedField:
        return answer(http::status::bad_request,
                      refusal("joined", "unexpected_field",
                              "Only \"password\" is taken: the network's name is fixed"));
    case JoinRequestFault::InvalidPassword:
        return answer(http::status::bad_request,
                      refusal("joined", "invalid_password",
                              "A Wi-Fi password has 8 to 63 printable ASCII characters or 64 "
                              "hexadecimal digits"));
    default:
        return answer(http::status::bad_request,
                      refusal("joined", "bad_request", "The body must be {\"password\":\"...\"}"));
    }
}

// 409 during a join, for both a second join and a leave.
HTTPResponse busy(std::string_view flag) {
    return answer(http::status::conflict,
                  refusal(flag, "busy", "A join of the unit's network is under way"));
}

// `failure` is set only when the system check ran and failed. While joining, the state is reported
// without asking the system.
std::string availability(const JoinState& state, const std::optional<WifiFailure>& failure) {
    std::string body = "{\"available\":";
    body += failure ? "false" : "true";
    body += ",\"network\":";
    AppendJSONString(body, kUnitNetworkName);
    body += ",\"limitSeconds\":" + std::to_string(joinLimit().count());
    body += ",\"joining\":";
    body += state.Joining ? "true" : "false";
    body += ",\"joined\":";
    body += state.Joined ? "true" : "false";
    if (failure)
        appendFailure(body, *failure);
    body += ",\"lastJoin\":";
    // null until a join has ended since the last start; a failed one carries its reason, error and
    // any detail inside the "lastJoin" object.
    if (!state.LastJoin)
        body += "null";
    else if (*state.LastJoin)
        body += "{\"joined\":true}";
    else {
        body += "{\"joined\":false";
        appendFailure(body, state.LastJoin->error());
        body += '}';
    }
    return body;
}

} // namespace

asio::awaitable<HTTPResponse> HandleWifi(const IncomingRequest& request) {
    if (auto refusal = RefuseUnlessOwnPage(request, http::verb::get))
        co_return std::move(*refusal);
    auto executor = co_await asio::this_coro::executor;
    auto& state = JoinState::Of(executor);
    // The worker runs one piece of work at a time, so a check now would queue behind the join and
    // would likely end as TimedOut after kQuickBound.
    if (state.Joining)
        co_return answer(http::status::ok, availability(state, std::nullopt));
    // When the bound passes first, the result is a TimedOut failure, reported as
    // "available":false.
    auto checked = co_await WifiWorker::Of(executor).Run(CheckWifiJoining, kQuickBound);
    std::optional<WifiFailure> failure;
    if (!checked)
        failure = checked.error();
    co_return answer(http::status::ok, availability(state, failure));
}

asio::awaitable<HTTPResponse> HandleWifiJoin(const IncomingRequest& request) {
    if (auto refusal = RefuseUnlessOwnPage(request, http::verb::post))
        co_return std::move(*refusal);
    // The body is checked before the state is looked at, so a malformed request gets 400 even
    // while a join is under way.
    auto passphrase = ReadJoinRequest(request.Message.body());
    if (!passphrase)
        co_return refusedRequest(passphrase.error());
    auto executor = co_await asio::this_coro::executor;
    auto& state = JoinState::Of(executor);
    if (state.Joining) {
        // The passphrase will not be used, so it is wiped before the busy answer.
        WipeSecret(*passphrase);
        co_return busy("joined");
    }
    // Set before the worker starts, on the io_context's thread, so a join request arriving before
    // this one ends sees busy. Resetting LastJoin makes the status call show null until this join
    // ends.
    state.Joining = true;
    state.LastJoin.reset();
    const auto limit = joinLimit();
    WifiWorker::Of(executor).Start(
        [secret = std::move(*passphrase), limit]() mutable {
            auto result = JoinUnitNetwork(secret, limit);
            WipeSecret(secret);
            return result;
        },
        [&state](const WifiResult& result) {
            state.Joining = false;
            // An earlier success stays recorded when this join fails, so a leave remains possible.
            state.Joined = state.Joined || result.has_value();
            state.LastJoin = result;
        });
    std::string body = "{\"joining\":true,\"network\":";
    AppendJSONString(body, kUnitNetworkName);
    body += ",\"limitSeconds\":" + std::to_string(limit.count());
    // 202 right away, reporting the same limit the join was given.
    co_return answer(http::status::accepted, std::move(body));
}

asio::awaitable<HTTPResponse> HandleWifiLeave(const IncomingRequest& request) {
    if (auto refusal = RefuseUnlessOwnPage(request, http::verb::post))
        co_return std::move(*refusal);
    auto executor = co_await asio::this_coro::executor;
    auto& state = JoinState::Of(executor);
    if (state.Joining)
        co_return busy("left");
    // Only a network this program joined is left; otherwise the system is not asked.
    if (!state.Joined)
        co_return answer(
            http::status::conflict,
            refusal("left", "not_joined", "This program joined no network, so it leaves none"));
    auto left = co_await WifiWorker::Of(executor).Run(LeaveUnitNetwork, kQuickBound);
    if (!left)
        co_return failed("left", left.error());
    // Cleared only after the system confirmed the leave; a failed leave keeps Joined so the leave
    // can be tried again.
    state.Joined = false;
    co_return answer(http::status::ok, "{\"left\":true");
}

} // namespace server

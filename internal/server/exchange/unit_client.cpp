#include "unit_client.hpp"

#include "connection_pool.hpp"
#include "one_exchange.hpp"

#include <base/cancellation.hpp>
#include <base/deadline.hpp>
#include <http/header_checks.hpp>
#include <http/read.hpp>
#include <lookup/name_lookup.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace server {

namespace urls = boost::urls;

namespace {

// The tenth redirect in a row ends the call as a failure.
constexpr int kMaxRedirects = 10;
constexpr std::uint64_t kMiB = 1024 * 1024;
// A request header's bytes besides its target, host and credentials.
constexpr std::size_t kHeaderRoom = 128;

struct Hop {
    urls::url url;
    // The call's own endpoint, for a hop to the host the call named: that host is looked up
    // once, and only these hops carry credentials. Any other host is looked up when reached.
    std::optional<tcp::endpoint> pinned;
    http::verb method = http::verb::post;
    bool withBody = true;
};

// Where the call is: the connection its deadline closes when it passes, and the endpoint at the
// other end of it.
struct CallProgress {
    std::weak_ptr<UnitConnection> connection;
    tcp::endpoint peer;
};

std::string inSeconds(std::chrono::seconds length) {
    return std::to_string(length.count()) + " s";
}

// The words for what went wrong in a step of the exchange.
std::string describe(const error_code& error, std::chrono::seconds length) {
    if (error == http::error::end_of_stream || error == asio::error::eof)
        return "connection closed before an answer";
    if (error == http::error::body_limit)
        return "answer larger than " + std::to_string(kAnswerBodyLimit / kMiB) + " MiB";
    if (error == http::error::header_limit)
        return "answer header too large";
    if (error == http::error::buffer_overflow)
        return "answer with a chunk line or trailer too long";
    if (error == asio::error::try_again)
        return "no name lookup could start within " + inSeconds(length) +
               ", others still under way took every slot";
    if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again)
        return "no such host";
    if (IsParserError(error))
        return "malformed answer (" + error.message() + ")";
    return error.message();
}

// The words for every way an exchange can fail. Past the deadline, whatever ended a step the
// watchdog did; but an answer the unit sent broken, and a name lookup that never found a free
// slot, say so themselves.
std::string describe(const HopFailure& failure, bool deadlinePassed, std::chrono::seconds length) {
    switch (failure.Cause) {
    case HopFailure::Reason::TooManyInterimAnswers:
        return "too many informational answers";
    case HopFailure::Reason::UnusableStatus:
        if (failure.Status == 101)
            return "the unit switched protocols unasked (status 101)";
        return "malformed answer (status " + std::to_string(failure.Status) + ")";
    case HopFailure::Reason::MalformedAnswer:
        return describe(failure.Error, length);
    case HopFailure::Reason::Transport:
        break;
    }
    if (deadlinePassed && failure.Error != asio::error::try_again)
        return "no answer within " + inSeconds(length);
    return describe(failure.Error, length);
}

// The failure of the call to `address`, in the one wording of every failure; its URL is only
// written out here, for a call that fails.
Failure failed(const UnitAddress& address, std::string_view why) {
    std::string error = "Post \"http://";
    error += address.Written;
    error += "/rpc\": ";
    error += why;
    return Failure(std::move(error));
}

std::string hostHeaderOf(const urls::url_view& url) {
    std::string host(url.encoded_host());
    if (!url.port().empty())
        host += ":" + std::string(url.port());
    return host;
}

Result<void> checkTarget(const urls::url_view& url) {
    if (url.scheme_id() != urls::scheme::http)
        return Failure("unsupported protocol scheme \"" + std::string(url.scheme()) + "\"");
    if (url.encoded_host().empty())
        return Failure("no host in the address");
    // Boost.URL reads a port past 65535 modulo 65536: one that does not read back is refused.
    const std::string_view port = url.port();
    if (!port.empty() && (url.port_number() == 0 || port != std::to_string(url.port_number())))
        return Failure("invalid port \"" + std::string(port) + "\"");
    return {};
}

void appendField(std::string& header, std::string_view name, std::string_view value) {
    header += name;
    header += ": ";
    header += value;
    header += "\r\n";
}

// Nothing when a value would not fit into a header line; the callers checked theirs, this keeps
// any value from splitting one. The header is written out as it goes on the wire, in one string:
// a message's fields would take an allocation each.
std::optional<UnitRequest> buildRequest(const Hop& hop, std::string_view body,
                                        std::string_view authorization) {
    std::string_view target = hop.url.encoded_target();
    const std::string host = hostHeaderOf(hop.url);
    if (!hop.pinned)
        authorization = {};
    if (!FitsHeaderLine(target) || !FitsHeaderLine(host) || !FitsHeaderLine(authorization))
        return std::nullopt;
    UnitRequest request;
    std::string& header = request.Header;
    header.reserve(kHeaderRoom + target.size() + host.size() + authorization.size());
    header += http::to_string(hop.method);
    header += ' ';
    header += target.empty() ? "/" : target;
    header += " HTTP/1.1\r\n";
    appendField(header, "Host", host);
    if (hop.withBody) {
        appendField(header, "Content-Type", "application/json");
        appendField(header, "Content-Length", std::to_string(body.size()));
        request.Body = body;
    }
    if (!authorization.empty())
        appendField(header, "Authorization", authorization);
    header += "\r\n";
    return request;
}

using HopResult = boost::system::result<HopAnswer, HopFailure>;

// Only connections to the call's own endpoint are kept, by that endpoint. A ".local" name's
// never are: the computer moves between networks, and the unit with it. A pinned hop's host is
// the one the page wrote, which holds no percent escape, so its encoded form is the host itself.
const std::string* poolKey(const Hop& hop, const ResolvedUnit& unit) {
    if (!hop.pinned || IsMulticastName(hop.url.encoded_host()))
        return nullptr;
    return &unit.Key;
}

// `key` is where the pool keeps the connection after a reusable answer; none keeps it out.
asio::awaitable<HopResult> sendOn(std::shared_ptr<UnitConnection> connection,
                                  const std::string* key, const UnitRequest& request,
                                  CallProgress& progress) {
    progress.connection = connection;
    progress.peer = connection->Peer;
    HopResult answer = co_await ExchangeOnce(connection->Socket, request);
    if (answer && answer->Reusable && key)
        ConnectionPool::Of(connection->Socket.get_executor()).Keep(*key, std::move(connection));
    co_return answer;
}

// Remembers where the connection went: the answer's origin is told from it on every hop.
asio::awaitable<error_code> connect(UnitConnection& connection, const Hop& hop) {
    if (!hop.pinned) {
        auto reached = co_await ConnectTo(connection.Socket, hop.url);
        if (!reached)
            co_return reached.error();
        connection.Peer = *reached;
        co_return error_code{};
    }
    auto [error] = co_await connection.Socket.async_connect(*hop.pinned, kUseTuple);
    connection.Peer = *hop.pinned;
    co_return error;
}

// An idle connection first; a fresh one when there is none, or when the unit had closed the
// idle one before a byte of the request left.
asio::awaitable<HopResult> send(const Hop& hop, const std::string* key, const UnitRequest& request,
                                CallProgress& progress) {
    auto executor = co_await asio::this_coro::executor;
    auto idle = key ? ConnectionPool::Of(executor).Take(*key) : nullptr;
    if (idle) {
        HopResult answer = co_await sendOn(std::move(idle), key, request, progress);
        if (answer || !answer.error().NothingSent)
            co_return answer;
    }
    auto connection = std::make_shared<UnitConnection>(executor);
    progress.connection = connection;
    error_code connectError = co_await connect(*connection, hop);
    // Out of descriptors: the idle connections give theirs back, for this call and the page's.
    if (connectError == asio::error::no_descriptors && ConnectionPool::Of(executor).CloseIdle() > 0)
        connectError = co_await connect(*connection, hop);
    if (connectError)
        co_return HopFailure{HopFailure::Reason::Transport, connectError, 0, false};
    // A stop that came as the connect ended reached nothing: the exchange must not begin.
    if (co_await Cancelled())
        co_return HopFailure{HopFailure::Reason::Transport, asio::error::operation_aborted, 0,
                             true};
    error_code ignored;
    connection->Socket.set_option(tcp::no_delay(true), ignored);
    co_return co_await sendOn(std::move(connection), key, request, progress);
}

// The hop after `answer`'s redirect: 301, 302 and 303 turn the POST into a GET without body;
// 307 and 308 repeat it.
Result<void> redirect(Hop& hop, const HopAnswer& answer, const ResolvedUnit& unit) {
    auto reference = urls::parse_uri_reference(answer.Location);
    urls::url next;
    if (HoldsControlChar(answer.Location) || !reference ||
        !urls::resolve(hop.url, *reference, next))
        return Failure("bad redirect address");
    if (answer.Answer.Status <= 303) {
        hop.method = http::verb::get;
        hop.withBody = false;
    }
    hop.url = std::move(next);
    // Back to the host the call named: the endpoint it was resolved to, never a new lookup.
    const bool toUnit = beast::iequals(hop.url.encoded_host(), unit.Address.Host) &&
                        PortOf(hop.url) == unit.Address.Port;
    hop.pinned = toUnit ? std::optional(unit.Endpoint) : std::nullopt;
    return {};
}

asio::awaitable<Result<UnitAnswer>> follow(const ResolvedUnit& unit, std::string_view body,
                                           std::string_view authorization, CallProgress& progress,
                                           const Deadline& watchdog, TimeLimit limit) {
    // The address as it was read (a port written "080" is port 80), not as it was written.
    const std::string target = "http://" + unit.Address.HostHeader + "/rpc";
    auto parsed = urls::parse_absolute_uri(target);
    if (!parsed)
        co_return failed(unit.Address, "invalid address");
    Hop hop{urls::url(*parsed), unit.Endpoint};
    for (int redirects = 0;; ++redirects) {
        if (auto target = checkTarget(hop.url); !target)
            co_return failed(unit.Address, target.error());
        const auto request = buildRequest(hop, body, authorization);
        if (!request)
            co_return failed(unit.Address, "a value cannot go into a request header");
        // Stopped between two hops (the deadline, or the page leaving), the call sends nothing
        // more: what begins after a stop would run unwatched.
        if (co_await Cancelled())
            co_return failed(unit.Address, watchdog.Passed()
                                               ? "no answer within " + inSeconds(limit.Length)
                                               : "the call was stopped");
        auto answer = co_await send(hop, poolKey(hop, unit), *request, progress);
        if (!answer)
            co_return failed(unit.Address,
                             describe(answer.error(), watchdog.Passed(), limit.Length));
        if (!IsRedirect(answer->Answer.Status) || answer->Location.empty()) {
            answer->Answer.FromUnit = progress.peer == unit.Endpoint;
            co_return std::move(answer->Answer);
        }
        if (redirects + 1 >= kMaxRedirects)
            co_return failed(unit.Address,
                             "stopped after " + std::to_string(kMaxRedirects) + " redirects");
        if (auto next = redirect(hop, *answer, unit); !next)
            co_return failed(unit.Address, next.error());
    }
}

// Runs beside the call's watchdog, leaving its outcome in `outcome` however it ends.
asio::awaitable<void> followInto(Result<UnitAnswer>& outcome, const ResolvedUnit& unit,
                                 std::string_view body, std::string_view authorization,
                                 CallProgress& progress, const Deadline& watchdog,
                                 TimeLimit limit) {
    // Stopped by the watchdog, the call winds down with errors, not exceptions.
    co_await asio::this_coro::throw_if_cancelled(false);
    outcome = co_await follow(unit, body, authorization, progress, watchdog, limit);
}

asio::awaitable<void> lookUpInto(boost::system::result<tcp::resolver::results_type>& outcome,
                                 const UnitAddress& address) {
    co_await asio::this_coro::throw_if_cancelled(false);
    outcome = co_await LookUpName(address.Host, address.Port);
}

// Units are reached over IPv4 (their own network and most homes have no other), and "localhost"
// lists ::1 first where servers often listen on 127.0.0.1 alone: the first IPv4 address, if any.
tcp::endpoint chooseEndpoint(const tcp::resolver::results_type& found) {
    for (const auto& entry : found)
        if (entry.endpoint().address().is_v4())
            return entry.endpoint();
    return found.begin()->endpoint();
}

ResolvedUnit resolved(const UnitAddress& address, const tcp::endpoint& endpoint) {
    return {address, endpoint, EndpointKey(endpoint)};
}

} // namespace

// A name is looked up once for the whole call, under the call's limit: its end cancels the lookup.
asio::awaitable<Result<ResolvedUnit>> ResolveUnit(const UnitAddress& address, TimeLimit limit) {
    using namespace asio::experimental::awaitable_operators;
    if (address.Literal)
        co_return resolved(address, tcp::endpoint(*address.Literal, address.Port));
    Deadline watchdog(co_await asio::this_coro::executor, [] {});
    watchdog.ExpiresAt(limit.End);
    boost::system::result<tcp::resolver::results_type> found = error_code(asio::error::timed_out);
    co_await (lookUpInto(found, address) || watchdog.Watch());
    if (!found) {
        const HopFailure failure{HopFailure::Reason::Transport, found.error(), 0, false};
        co_return failed(address, describe(failure, watchdog.Passed(), limit.Length));
    }
    if (found->empty())
        co_return failed(address, "no such host");
    co_return resolved(address, chooseEndpoint(*found));
}

// One watchdog keeps the whole call to its deadline, redirects and name lookups included: it
// closes the connection the call is on, and its end cancels whatever the call waits for.
asio::awaitable<Result<UnitAnswer>> PostJSON(const ResolvedUnit& unit, const std::string& body,
                                             const std::string& authorization, TimeLimit limit) {
    CallProgress progress;
    Deadline watchdog(co_await asio::this_coro::executor, [&progress] {
        if (auto connection = progress.connection.lock()) {
            error_code ignored;
            connection->Socket.close(ignored);
        }
    });
    watchdog.ExpiresAt(limit.End);
    Result<UnitAnswer> outcome = Failure("no answer");
    co_await watchdog.Guard(
        followInto(outcome, unit, body, authorization, progress, watchdog, limit));
    co_return outcome;
}

} // namespace server

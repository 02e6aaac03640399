#include "unit_client.hpp"

#include "connection_pool.hpp"
#include "mdns_lookup.hpp"
#include "one_exchange.hpp"

#include <base/deadline.hpp>
#include <http/header_checks.hpp>
#include <http/read.hpp>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace server {

namespace urls = boost::urls;

namespace {

// The tenth redirect in a row ends the call as a failure.
constexpr int kMaxRedirects = 10;
constexpr std::uint64_t kMiB = 1024 * 1024;

struct Hop {
    urls::url url;
    std::string authority; // host and port, for the pool and the credentials rule
    http::verb method = http::verb::post;
    bool withBody = true;
};

// The connection the call is on, which its deadline closes when it passes.
using CurrentConnection = std::weak_ptr<UnitConnection>;

std::string limitInSeconds() {
    return std::to_string(std::chrono::seconds(kExchangeLimit).count()) + " s";
}

// The words for what went wrong in a step of the exchange.
std::string describe(const error_code& error) {
    if (error == http::error::end_of_stream || error == asio::error::eof)
        return "connection closed before an answer";
    if (error == http::error::body_limit)
        return "answer larger than " + std::to_string(kAnswerBodyLimit / kMiB) + " MiB";
    if (error == http::error::header_limit)
        return "answer header too large";
    if (error == http::error::buffer_overflow)
        return "answer with a chunk line or trailer too long";
    if (error == asio::error::try_again)
        return "no name lookup could start within " + limitInSeconds() +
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
std::string describe(const HopFailure& failure, bool deadlinePassed) {
    switch (failure.cause) {
    case HopFailure::Cause::TooManyInterimAnswers:
        return "too many informational answers";
    case HopFailure::Cause::UnusableStatus:
        if (failure.status == 101)
            return "the unit switched protocols unasked (status 101)";
        return "malformed answer (status " + std::to_string(failure.status) + ")";
    case HopFailure::Cause::MalformedAnswer:
        return describe(failure.error);
    case HopFailure::Cause::Transport:
        break;
    }
    if (deadlinePassed && failure.error != asio::error::try_again)
        return "no answer within " + limitInSeconds();
    return describe(failure.error);
}

// The failure of the call to `url`, in the one wording of every failure.
Failure failed(std::string_view url, std::string_view why) {
    std::string error = "Post \"";
    error += url;
    error += "\": ";
    error += why;
    return Failure(std::move(error));
}

std::string authorityOf(const urls::url_view& url) {
    std::string authority(url.encoded_host());
    authority += ':';
    authority += std::to_string(PortOf(url));
    return authority;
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
    if (!url.port().empty() && url.port_number() == 0)
        return Failure("invalid port \"" + std::string(url.port()) + "\"");
    return {};
}

// Nothing when a value would not fit into a header line; the callers checked theirs, this keeps
// any value from splitting one.
std::optional<UnitRequest> buildRequest(const Hop& hop, std::string_view body,
                                        std::string_view authorization) {
    std::string_view target = hop.url.encoded_target();
    const std::string host = hostHeaderOf(hop.url);
    if (!FitsHeaderLine(target) || !FitsHeaderLine(host) || !FitsHeaderLine(authorization))
        return std::nullopt;
    UnitRequest request{{hop.method, target.empty() ? "/" : target, 11}, {}};
    request.header.set(http::field::host, host);
    if (hop.withBody) {
        request.header.set(http::field::content_type, "application/json");
        request.header.content_length(body.size());
        request.body = body;
    }
    if (!authorization.empty())
        request.header.set(http::field::authorization, authorization);
    return request;
}

using HopResult = boost::system::result<HopAnswer, HopFailure>;

// A ".local" name is looked up afresh on every call, never served by a kept connection: the
// computer moves between networks, and the unit with it.
bool isPooled(const Hop& hop) {
    return !IsMulticastName(hop.url.host());
}

asio::awaitable<HopResult> sendOn(std::shared_ptr<UnitConnection> connection, const Hop& hop,
                                  const UnitRequest& request) {
    HopResult answer = co_await ExchangeOnce(connection->socket, request);
    if (answer && answer->reusable && isPooled(hop))
        ConnectionPool::Of(connection->socket.get_executor())
            .Keep(hop.authority, std::move(connection));
    co_return answer;
}

// An idle connection first; a fresh one when there is none, or when the unit had closed the
// idle one before a byte of the request left.
asio::awaitable<HopResult> send(const Hop& hop, const UnitRequest& request,
                                CurrentConnection& current) {
    auto executor = co_await asio::this_coro::executor;
    auto idle = isPooled(hop) ? ConnectionPool::Of(executor).Take(hop.authority) : nullptr;
    if (idle) {
        current = idle;
        HopResult answer = co_await sendOn(std::move(idle), hop, request);
        if (answer || !answer.error().nothingSent)
            co_return answer;
    }
    auto connection = std::make_shared<UnitConnection>(executor);
    current = connection;
    error_code connectError = co_await ConnectTo(connection->socket, hop.url);
    // Out of descriptors: the idle connections give theirs back, for this call and the page's.
    if (connectError == asio::error::no_descriptors && ConnectionPool::Of(executor).CloseIdle() > 0)
        connectError = co_await ConnectTo(connection->socket, hop.url);
    if (connectError)
        co_return HopFailure{HopFailure::Cause::Transport, connectError, 0, false};
    error_code ignored;
    connection->socket.set_option(tcp::no_delay(true), ignored);
    co_return co_await sendOn(std::move(connection), hop, request);
}

// The hop after `answer`'s redirect: 301, 302 and 303 turn the POST into a GET without body;
// 307 and 308 repeat it.
Result<void> redirect(Hop& hop, const HopAnswer& answer) {
    auto reference = urls::parse_uri_reference(answer.location);
    urls::url next;
    if (HoldsControlChar(answer.location) || !reference ||
        !urls::resolve(hop.url, *reference, next))
        return Failure("bad redirect address");
    if (answer.answer.Status <= 303) {
        hop.method = http::verb::get;
        hop.withBody = false;
    }
    hop.url = std::move(next);
    hop.authority = authorityOf(hop.url);
    return {};
}

asio::awaitable<Result<UnitAnswer>> follow(std::string_view url, std::string_view body,
                                           std::string_view authorization,
                                           CurrentConnection& current, const Deadline& limit) {
    auto parsed = urls::parse_absolute_uri(url);
    if (!parsed)
        co_return failed(url, "invalid address");
    Hop hop{urls::url(*parsed), authorityOf(*parsed)};
    const std::string namedAuthority = hop.authority;
    for (int redirects = 0;; ++redirects) {
        if (auto target = checkTarget(hop.url); !target)
            co_return failed(url, target.error());
        // Credentials go to the host the call named, never to one a redirect points at.
        const bool named = beast::iequals(hop.authority, namedAuthority);
        const auto request = buildRequest(hop, body, named ? authorization : std::string_view());
        if (!request)
            co_return failed(url, "a value cannot go into a request header");
        auto answer = co_await send(hop, *request, current);
        if (!answer)
            co_return failed(url, describe(answer.error(), limit.Passed()));
        if (!IsRedirect(answer->answer.Status) || answer->location.empty())
            co_return std::move(answer->answer);
        if (redirects + 1 >= kMaxRedirects)
            co_return failed(url, "stopped after " + std::to_string(kMaxRedirects) + " redirects");
        if (auto next = redirect(hop, *answer); !next)
            co_return failed(url, next.error());
    }
}

// Runs beside the call's watchdog, leaving its outcome in `outcome` however it ends.
asio::awaitable<void> followInto(Result<UnitAnswer>& outcome, std::string_view url,
                                 std::string_view body, std::string_view authorization,
                                 CurrentConnection& current, const Deadline& limit) {
    // Stopped by the watchdog, the call winds down with errors, not exceptions.
    co_await asio::this_coro::throw_if_cancelled(false);
    outcome = co_await follow(url, body, authorization, current, limit);
}

} // namespace

// One watchdog keeps the whole call to its deadline, redirects and name lookups included: it
// closes the connection the call is on, and its end cancels whatever the call waits for.
asio::awaitable<Result<UnitAnswer>> PostJSON(std::string_view url, const std::string& body,
                                             const std::string& authorization,
                                             Clock::time_point deadline) {
    using namespace asio::experimental::awaitable_operators;
    CurrentConnection current;
    Deadline limit(co_await asio::this_coro::executor, [&current] {
        if (auto connection = current.lock()) {
            error_code ignored;
            connection->socket.close(ignored);
        }
    });
    limit.ExpiresAt(deadline);
    Result<UnitAnswer> outcome = Failure("no answer");
    co_await (followInto(outcome, url, body, authorization, current, limit) || limit.Watch());
    co_return outcome;
}

} // namespace server

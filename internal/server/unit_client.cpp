#include "unit_client.hpp"

#include "answer_parser.hpp"
#include "connection_pool.hpp"
#include "http_read.hpp"
#include "http_write.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace server {

namespace urls = boost::urls;
using Clock = std::chrono::steady_clock;

namespace {

// The whole exchange with the unit, redirects included: connect, send, header and body.
constexpr auto kExchangeLimit = std::chrono::seconds(8);
// The tenth redirect in a row ends the exchange as a failure.
constexpr int kMaxRedirects = 10;
// Real answers are a few KiB; a larger one is refused rather than buffered.
constexpr std::uint64_t kAnswerBodyLimit = 16 * 1024 * 1024;
constexpr std::uint32_t kAnswerHeaderLimit = 64 * 1024;
// Informational (1xx) answers skipped before the real one; more is a broken peer.
constexpr int kMaxInterimAnswers = 5;

constexpr unsigned short kDefaultPort = 80;

struct Hop {
    urls::url url;
    std::string authority; // host and port, for the pool and the credentials rule
    http::verb method = http::verb::post;
    bool withBody = true;
};

struct HopAnswer {
    UnitAnswer answer;
    std::string location;
    bool reusable = false; // read whole, and the unit keeps the connection open
};

std::string describe(const error_code& error) {
    if (error == beast::error::timeout)
        return "no answer within 8 s";
    if (error == http::error::end_of_stream || error == asio::error::eof)
        return "connection closed before an answer";
    if (error == http::error::body_limit)
        return "answer larger than 16 MiB";
    if (error == http::error::header_limit)
        return "answer header too large";
    if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again)
        return "no such host";
    if (error.category() == http::make_error_code(http::error::bad_target).category())
        return "malformed answer (" + error.message() + ")";
    return error.message();
}

// Past the deadline, whatever ended the operation, the watchdog did.
std::string describeAt(const error_code& error, Clock::time_point deadline) {
    return describe(Clock::now() >= deadline ? error_code(beast::error::timeout) : error);
}

bool isRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string authorityOf(const urls::url_view& url) {
    std::string authority(url.encoded_host());
    authority += ':';
    authority += std::to_string(url.has_port() ? url.port_number() : kDefaultPort);
    return authority;
}

asio::awaitable<error_code> connect(tcp::socket& socket, const urls::url_view& url,
                                    Clock::time_point deadline) {
    using namespace asio::experimental::awaitable_operators;
    const unsigned short port = url.has_port() ? url.port_number() : kDefaultPort;
    std::string host = url.host_type() == urls::host_type::ipv6
                           ? url.host_ipv6_address().to_string()
                           : std::string(url.host());
    error_code error;
    auto address = asio::ip::make_address(host, error);
    if (!error) {
        auto [connectError] =
            co_await socket.async_connect(tcp::endpoint(address, port), kUseTuple);
        co_return connectError;
    }

    // Name lookup runs outside the socket, so its share of the deadline is kept by a timer.
    auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    asio::steady_timer timer(executor, deadline);
    auto outcome = co_await (resolver.async_resolve(host, std::to_string(port), kUseTuple) ||
                             timer.async_wait(kUseTuple));
    if (outcome.index() == 1)
        co_return beast::error::timeout;
    auto [resolveError, endpoints] = std::get<0>(std::move(outcome));
    if (resolveError)
        co_return resolveError;
    auto [connectError, endpoint] = co_await asio::async_connect(socket, endpoints, kUseTuple);
    co_return connectError;
}

// The watchdog only ends a read that waits; a peer that never stops sending is also held to the
// deadline here, between reads.
asio::awaitable<error_code> readBody(tcp::socket& socket, beast::flat_buffer& buffer,
                                     AnswerParser& parser, Clock::time_point deadline) {
    while (!parser.is_done()) {
        error_code error = co_await ReadHTTP(socket, buffer, parser, ReadGoal::OneRead);
        if (error)
            co_return error;
        if (Clock::now() >= deadline)
            co_return beast::error::timeout;
    }
    co_return error_code{};
}

// Reads the answer after any informational ones. A read error after the header ends the body
// there and keeps what was read; a body over the limit fails the exchange.
asio::awaitable<std::optional<HopAnswer>> readAnswer(tcp::socket& socket,
                                                     Clock::time_point deadline,
                                                     std::string& failure, bool& nothingReceived) {
    beast::flat_buffer buffer;
    for (int interim = 0; interim <= kMaxInterimAnswers; ++interim) {
        AnswerParser parser;
        parser.header_limit(kAnswerHeaderLimit);
        parser.body_limit(kAnswerBodyLimit);
        error_code headerError = co_await ReadHTTP(socket, buffer, parser, ReadGoal::Header);
        if (headerError) {
            nothingReceived = interim == 0 && !parser.got_some() && buffer.size() == 0;
            failure = describeAt(headerError, deadline);
            co_return std::nullopt;
        }
        const unsigned status = parser.Status();
        if (status / 100 == 1 && status != 101)
            continue;

        HopAnswer hop;
        hop.answer.Status = status;
        hop.answer.Challenge = parser.Challenge();
        hop.location = parser.Location();
        if (isRedirect(status) && !hop.location.empty())
            co_return hop; // its body is of no use
        error_code bodyError = ParseBuffered(buffer, parser, ReadGoal::Message);
        if (bodyError == http::error::need_more)
            bodyError = co_await readBody(socket, buffer, parser, deadline);
        if (bodyError == http::error::body_limit) {
            failure = describe(bodyError);
            co_return std::nullopt;
        }
        hop.reusable = !bodyError && parser.is_done() && parser.keep_alive();
        hop.answer.Body = std::move(parser.Body());
        co_return hop;
    }
    failure = "too many informational answers";
    co_return std::nullopt;
}

// The header only: the body goes out from where it lies.
http::request<http::empty_body> buildRequest(const Hop& hop, std::string_view body,
                                             std::string_view authorization) {
    std::string_view target = hop.url.encoded_target();
    http::request<http::empty_body> request{hop.method, target.empty() ? "/" : target, 11};
    request.set(http::field::host, hop.url.encoded_host_and_port());
    if (hop.withBody) {
        request.set(http::field::content_type, "application/json");
        request.content_length(body.size());
    }
    if (!authorization.empty())
        request.set(http::field::authorization, authorization);
    return request;
}

// One request and its answer on `socket`. `stale` tells that the unit had closed the connection
// before any byte of an answer came, so the request may go again on a fresh one.
asio::awaitable<std::optional<HopAnswer>>
sendAndRead(tcp::socket& socket, const http::request<http::empty_body>& request,
            std::string_view body, Clock::time_point deadline, std::string& failure, bool& stale) {
    const WireMessage wire{SerializeHeader(request), body};
    auto [writeError, written] = co_await asio::async_write(socket, wire.Buffers(), kUseTuple);
    if (writeError) {
        stale = true;
        failure = describeAt(writeError, deadline);
        co_return std::nullopt;
    }
    co_return co_await readAnswer(socket, deadline, failure, stale);
}

// Closes the connection if its exchange is still under way at its deadline. A connection that
// went back to the pool meanwhile, or on to a later exchange, has moved its deadline on.
void watch(const std::shared_ptr<UnitConnection>& connection, asio::steady_timer& timer) {
    timer.async_wait([weak = std::weak_ptr(connection)](error_code error) {
        auto connection = weak.lock();
        if (error || !connection || Clock::now() < connection->deadline)
            return;
        error_code ignored;
        connection->socket.close(ignored);
    });
}

asio::awaitable<std::optional<HopAnswer>> exchange(const Hop& hop, std::string_view body,
                                                   std::string_view authorization,
                                                   Clock::time_point deadline,
                                                   std::string& failure) {
    if (!hop.withBody)
        body = {};
    const auto request = buildRequest(hop, body, authorization);
    const std::string& authority = hop.authority;
    auto executor = co_await asio::this_coro::executor;
    ConnectionPool& pool = ConnectionPool::Of(executor);
    asio::steady_timer timer(executor, deadline); // cancelled when it goes out of scope
    bool stale = false;
    if (auto idle = pool.Take(authority)) {
        idle->deadline = deadline;
        watch(idle, timer);
        auto answer = co_await sendAndRead(idle->socket, request, body, deadline, failure, stale);
        if (answer && answer->reusable)
            pool.Keep(authority, std::move(idle));
        if (!stale)
            co_return answer;
        timer.cancel();
    }

    auto connection = std::make_shared<UnitConnection>(executor);
    connection->deadline = deadline;
    watch(connection, timer);
    if (error_code error = co_await connect(connection->socket, hop.url, deadline)) {
        failure = describeAt(error, deadline);
        co_return std::nullopt;
    }
    error_code ignored;
    connection->socket.set_option(tcp::no_delay(true), ignored);
    auto answer = co_await sendAndRead(connection->socket, request, body, deadline, failure, stale);
    if (answer && answer->reusable)
        pool.Keep(authority, std::move(connection));
    co_return answer;
}

// Why the exchange failed, after the address it was for.
ExchangeResult failed(std::string_view url, std::string_view why) {
    std::string error = "Post \"";
    error += url;
    error += "\": ";
    error += why;
    return ExchangeResult{std::nullopt, std::move(error)};
}

std::string checkTarget(const urls::url_view& url) {
    if (url.scheme_id() != urls::scheme::http)
        return "unsupported protocol scheme \"" + std::string(url.scheme()) + "\"";
    if (url.encoded_host().empty())
        return "no host in the address";
    if (url.has_port() && (url.port_number() == 0))
        return "invalid port \"" + std::string(url.port()) + "\"";
    return {};
}

} // namespace

asio::awaitable<ExchangeResult> PostJSON(std::string_view url, const std::string& body,
                                         const std::string& authorization) {
    const auto deadline = Clock::now() + kExchangeLimit;
    auto parsed = urls::parse_absolute_uri(url);
    if (!parsed)
        co_return failed(url, "invalid address");

    Hop hop{urls::url(*parsed), authorityOf(*parsed)};
    const std::string namedAuthority = hop.authority;
    for (int redirects = 0;; ++redirects) {
        if (std::string fault = checkTarget(hop.url); !fault.empty())
            co_return failed(url, fault);
        // Credentials go to the host the call named, never to one a redirect points at.
        std::string_view hopAuthorization;
        if (beast::iequals(hop.authority, namedAuthority))
            hopAuthorization = authorization;
        std::string failure;
        auto answer = co_await exchange(hop, body, hopAuthorization, deadline, failure);
        if (!answer)
            co_return failed(url, failure);
        if (!isRedirect(answer->answer.Status) || answer->location.empty())
            co_return ExchangeResult{std::move(answer->answer), {}};
        if (redirects + 1 >= kMaxRedirects)
            co_return failed(url, "stopped after 10 redirects");

        auto reference = urls::parse_uri_reference(answer->location);
        urls::url next;
        if (!reference || !urls::resolve(hop.url, *reference, next))
            co_return failed(url, "bad redirect address");
        // 301, 302 and 303 turn the POST into a GET without body; 307 and 308 repeat it.
        if (answer->answer.Status <= 303) {
            hop.method = http::verb::get;
            hop.withBody = false;
        }
        hop.url = std::move(next);
        hop.authority = authorityOf(hop.url);
    }
}

} // namespace server

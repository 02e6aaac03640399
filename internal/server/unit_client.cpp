#include "unit_client.hpp"

#include "answer_parser.hpp"
#include "connection_pool.hpp"
#include "header_value.hpp"
#include "http_read.hpp"
#include "http_write.hpp"
#include "name_lookup.hpp"

#include <exchange/mdns_lookup.hpp>

#include <boost/asio/connect.hpp>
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
// A header line Beast would refuse to hold (it throws past 64 KiB); no real value comes close.
constexpr std::size_t kMaxHeaderValue = 16 * 1024;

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

// As in any URL, an empty port ("host:") is the scheme's default.
unsigned short portOf(const urls::url_view& url) {
    return url.port().empty() ? kDefaultPort : url.port_number();
}

std::string authorityOf(const urls::url_view& url) {
    std::string authority(url.encoded_host());
    authority += ':';
    authority += std::to_string(portOf(url));
    return authority;
}

std::string hostHeaderOf(const urls::url_view& url) {
    std::string host(url.encoded_host());
    if (!url.port().empty())
        host += ":" + std::string(url.port());
    return host;
}

asio::awaitable<error_code> connect(tcp::socket& socket, const urls::url_view& url,
                                    Clock::time_point deadline) {
    const unsigned short port = portOf(url);
    // A numeric address is used as it is: only names go to the system's lookup.
    if (url.host_type() == urls::host_type::ipv4 || url.host_type() == urls::host_type::ipv6) {
        asio::ip::address address;
        if (url.host_type() == urls::host_type::ipv4)
            address = asio::ip::address_v4(url.host_ipv4_address().to_bytes());
        else
            address = asio::ip::address_v6(url.host_ipv6_address().to_bytes());
        auto [connectError] =
            co_await socket.async_connect(tcp::endpoint(address, port), kUseTuple);
        co_return connectError;
    }
    auto [lookupError, endpoints] = co_await LookUpName(url.host(), port, deadline);
    if (lookupError)
        co_return lookupError;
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
asio::awaitable<std::optional<HopAnswer>>
readAnswer(tcp::socket& socket, Clock::time_point deadline, std::string& failure) {
    beast::flat_buffer buffer;
    for (int interim = 0; interim <= kMaxInterimAnswers; ++interim) {
        AnswerParser parser;
        parser.header_limit(kAnswerHeaderLimit);
        parser.body_limit(kAnswerBodyLimit);
        error_code headerError = co_await ReadHTTP(socket, buffer, parser, ReadGoal::Header);
        if (headerError) {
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

// Whether `value` can go into a header line as it is, whole.
bool fitsHeader(std::string_view value) {
    return value.size() <= kMaxHeaderValue && !HoldsControlChar(value);
}

// The header only: the body goes out from where it lies. Nothing when a value would not fit
// into a header line; the callers checked theirs, this keeps any value from splitting one.
std::optional<http::request<http::empty_body>> buildRequest(const Hop& hop, std::string_view body,
                                                            std::string_view authorization) {
    std::string_view target = hop.url.encoded_target();
    const std::string host = hostHeaderOf(hop.url);
    if (!fitsHeader(target) || !fitsHeader(host) || !fitsHeader(authorization))
        return std::nullopt;
    http::request<http::empty_body> request{hop.method, target.empty() ? "/" : target, 11};
    request.set(http::field::host, host);
    if (hop.withBody) {
        request.set(http::field::content_type, "application/json");
        request.content_length(body.size());
    }
    if (!authorization.empty())
        request.set(http::field::authorization, authorization);
    return request;
}

// One request and its answer on `socket`. `unsent` tells that not one byte of the request left,
// so it may go again on a fresh connection; once any did, the unit may have acted on it, and a
// POST must not reach it twice.
asio::awaitable<std::optional<HopAnswer>>
sendAndRead(tcp::socket& socket, const http::request<http::empty_body>& request,
            std::string_view body, Clock::time_point deadline, std::string& failure, bool& unsent) {
    const WireMessage wire{SerializeHeader(request), body};
    auto [writeError, written] = co_await asio::async_write(socket, wire.Buffers(), kUseTuple);
    if (writeError) {
        unsent = written == 0;
        failure = describeAt(writeError, deadline);
        co_return std::nullopt;
    }
    co_return co_await readAnswer(socket, deadline, failure);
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
    if (!request) {
        failure = "a value cannot go into a request header";
        co_return std::nullopt;
    }
    const std::string& authority = hop.authority;
    auto executor = co_await asio::this_coro::executor;
    ConnectionPool& pool = ConnectionPool::Of(executor);
    asio::steady_timer timer(executor, deadline); // cancelled when it goes out of scope
    bool unsent = false;
    // A ".local" name is looked up afresh on every call, never served by a kept connection:
    // the computer moves between networks, and the unit with it.
    const bool pooled = !IsMulticastName(hop.url.host());
    if (auto idle = pooled ? pool.Take(authority) : nullptr) {
        idle->deadline = deadline;
        watch(idle, timer);
        auto answer = co_await sendAndRead(idle->socket, *request, body, deadline, failure, unsent);
        if (answer && answer->reusable)
            pool.Keep(authority, std::move(idle));
        if (!unsent)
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
    auto answer =
        co_await sendAndRead(connection->socket, *request, body, deadline, failure, unsent);
    if (answer && answer->reusable && pooled)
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
    if (!url.port().empty() && url.port_number() == 0)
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
        if (HoldsControlChar(answer->location) || !reference ||
            !urls::resolve(hop.url, *reference, next))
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

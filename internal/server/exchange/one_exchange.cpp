#include "one_exchange.hpp"

#include "unit_answer_parser.hpp"

#include <http/read.hpp>
#include <lookup/name_lookup.hpp>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>

#include <array>

namespace server {

namespace urls = boost::urls;

namespace {

constexpr unsigned short kDefaultPort = 80;
constexpr std::uint32_t kAnswerHeaderLimit = 64 * 1024;
// RFC 9110 §15: final status codes run from 200 to 599.
constexpr unsigned kLowestFinalStatus = 200;
constexpr unsigned kHighestStatus = 599;
// Informational (1xx) answers skipped before the real one; more is a broken peer.
constexpr int kMaxInterimAnswers = 5;

using HopResult = boost::system::result<HopAnswer, HopFailure>;

HopFailure failure(HopFailure::Reason cause, const error_code& error = {}, unsigned status = 0) {
    return HopFailure{cause, error, status, false};
}

// Interim answers (1xx but 101) come before the real one; RFC 9110 §15.2.
bool isInterim(unsigned status) {
    return status >= 100 && status < kLowestFinalStatus && status != 101;
}

// Nothing asked the unit to switch protocols, so a 101 is as broken as a code outside the
// defined range.
bool isUnusable(unsigned status) {
    return status < kLowestFinalStatus || status > kHighestStatus;
}

// Bytes keep coming until the body ends or the exchange's deadline closes the socket.
asio::awaitable<error_code> readBody(tcp::socket& socket, beast::flat_buffer& buffer,
                                     UnitAnswerParser& parser) {
    while (!parser.is_done())
        if (error_code error = co_await ReadHTTP(socket, buffer, parser, ReadGoal::OneRead))
            co_return error;
    co_return error_code{};
}

asio::awaitable<HopResult> readAnswer(tcp::socket& socket) {
    beast::flat_buffer buffer(ReadBufferLimit(kAnswerHeaderLimit));
    for (int interim = 0; interim <= kMaxInterimAnswers; ++interim) {
        UnitAnswerParser parser;
        parser.header_limit(kAnswerHeaderLimit);
        parser.body_limit(kAnswerBodyLimit);
        if (error_code error = co_await ReadHTTP(socket, buffer, parser, ReadGoal::Header))
            co_return failure(HopFailure::Reason::Transport, error);
        const unsigned status = parser.Status();
        if (isInterim(status))
            continue;
        if (isUnusable(status))
            co_return failure(HopFailure::Reason::UnusableStatus, {}, status);

        HopAnswer hop;
        hop.Answer.Status = status;
        hop.Answer.Challenge = parser.Challenge();
        hop.Location = parser.Location();
        if (IsRedirect(status) && !hop.Location.empty())
            co_return hop; // its body is of no use
        error_code bodyError = ParseBuffered(buffer, parser, ReadGoal::Message);
        if (bodyError == http::error::need_more)
            bodyError = co_await readBody(socket, buffer, parser);
        // A body the unit broke off (closed, or still sending at the deadline) is kept as far as
        // it came; one that breaks the HTTP rules or the limits is no answer at all.
        if (IsMalformed(bodyError))
            co_return failure(HopFailure::Reason::MalformedAnswer, bodyError);
        hop.Reusable = !bodyError && parser.is_done() && parser.keep_alive();
        hop.Answer.Body = std::move(parser.Body());
        co_return hop;
    }
    co_return failure(HopFailure::Reason::TooManyInterimAnswers);
}

} // namespace

bool IsRedirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

unsigned short PortOf(const urls::url_view& url) {
    return url.port().empty() ? kDefaultPort : url.port_number();
}

asio::awaitable<boost::system::result<tcp::endpoint>> ConnectTo(tcp::socket& socket,
                                                                const urls::url_view& url) {
    const unsigned short port = PortOf(url);
    // A numeric address is used as it is: only names go to the system's lookup.
    if (url.host_type() == urls::host_type::ipv4 || url.host_type() == urls::host_type::ipv6) {
        asio::ip::address address;
        if (url.host_type() == urls::host_type::ipv4)
            address = asio::ip::address_v4(url.host_ipv4_address().to_bytes());
        else
            address = asio::ip::address_v6(url.host_ipv6_address().to_bytes());
        const tcp::endpoint endpoint(address, port);
        auto [connectError] = co_await socket.async_connect(endpoint, kUseTuple);
        if (connectError)
            co_return connectError;
        co_return endpoint;
    }
    auto endpoints = co_await LookUpName(url.host(), port);
    if (!endpoints)
        co_return endpoints.error();
    auto [connectError, endpoint] = co_await asio::async_connect(socket, *endpoints, kUseTuple);
    if (connectError)
        co_return connectError;
    co_return endpoint;
}

// Once any byte of the request left, the unit may have acted on it: a POST must not reach it
// twice, so only a request that left nothing may go again.
asio::awaitable<HopResult> ExchangeOnce(tcp::socket& socket, const UnitRequest& request) {
    const std::array<asio::const_buffer, 2> wire{asio::buffer(request.Header),
                                                 asio::buffer(request.Body)};
    auto [writeError, written] = co_await asio::async_write(socket, wire, kUseTuple);
    if (writeError)
        co_return HopFailure{HopFailure::Reason::Transport, writeError, 0, written == 0};
    co_return co_await readAnswer(socket);
}

} // namespace server

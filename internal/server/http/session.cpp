#include "session.hpp"

#include "common_answer_fields.hpp"
#include "read.hpp"
#include "server.hpp"
#include "write.hpp"

#include <json/error_reply.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/write.hpp>

namespace server {

namespace {

// Longest time to read one whole request, header and body, counted from when the session
// starts waiting for it; so an idle keep-alive connection is closed after it too.
constexpr auto kReadLimit = std::chrono::seconds(10);
// Longest time from the end of reading a request's header to the end of writing its answer.
constexpr auto kWriteLimit = std::chrono::seconds(15);
// Browsers send large cookies to localhost; a larger header gets 431. It also keeps every field
// within what the header parser can store (it refuses single fields over 64 KiB by throwing).
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// No call of the page comes near this; a larger body gets 413 without being buffered.
constexpr std::uint64_t kBodyLimit = 1024 * 1024;
constexpr std::size_t kFirstReadSize = 4096;
// How long and how much a refused client may go on sending before the connection closes.
constexpr auto kDrainLimit = std::chrono::seconds(1);
constexpr std::size_t kDrainBytes = 8 * 1024 * 1024;

// RFC 9112 §6.1: chunked is the one transfer coding this server applies. Any other, or chunked
// after another, leaves the body's end unknown, so no byte after the header can be trusted.
bool isFramedByUs(const HTTPRequest& header) {
    auto [first, end] = header.equal_range(http::field::transfer_encoding);
    if (first == end)
        return true;
    return std::next(first) == end && beast::iequals(first->value(), "chunked");
}

// When the handler ends, the watch on its connection stops; when the connection ends first (a
// read that fails), the handler does.
struct UntilAnsweredOrGone {
    template <class Answer>
    asio::cancellation_type_t operator()(const std::exception_ptr&, const Answer&) const {
        return asio::cancellation_type::all;
    }
    asio::cancellation_type_t operator()(const error_code& readError, std::size_t) const {
        return readError ? asio::cancellation_type::all : asio::cancellation_type::none;
    }
};

} // namespace

Session::Session(std::shared_ptr<Server> server, tcp::socket socket)
    : server_(std::move(server)), socket_(std::move(socket)), deadline_(socket_),
      buffer_(ReadBufferLimit(kHeaderLimit)) {
    error_code ignored;
    localPort_ = socket_.local_endpoint(ignored).port();
    socket_.set_option(tcp::no_delay(true), ignored);
    registration_ = server_->Register(this);
}

Session::~Session() {
    server_->Unregister(registration_);
}

void Session::CloseIfIdle() {
    if (idle_)
        close();
}

void Session::close() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

// Waiting for a request's first byte is what makes a connection idle: a graceful shutdown
// closes idle connections at once but lets those with a request under way finish.
asio::awaitable<bool> Session::waitForFirstByte() {
    if (buffer_.size() > 0)
        co_return true;
    if (server_->ShuttingDown())
        co_return false;
    idle_ = true;
    auto [error, received] =
        co_await socket_.async_read_some(buffer_.prepare(kFirstReadSize), kUseTuple);
    idle_ = false;
    buffer_.commit(received);
    co_return !error;
}

asio::awaitable<Session::ReadOutcome>
Session::readRequest(HTTPRequest& request, std::chrono::steady_clock::time_point& headerEnd) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(kBodyLimit);

    error_code headerError = ParseBuffered(buffer_, parser, ReadGoal::Header);
    if (headerError == http::error::need_more)
        headerError = co_await ReadHTTP(socket_, buffer_, parser, ReadGoal::Header);
    if (headerError)
        co_return co_await giveUp(headerError, ReadPart::Header);
    headerEnd = std::chrono::steady_clock::now();
    if (!isFramedByUs(parser.get())) {
        co_await refuse(http::status::not_implemented,
                        "Unsupported transfer coding: only chunked is accepted");
        co_return ReadOutcome::Refused;
    }

    if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
        http::response<http::empty_body> proceed{http::status::continue_, parser.get().version()};
        const std::string header = SerializeHeader(proceed);
        auto [error, written] =
            co_await asio::async_write(socket_, asio::buffer(header), kUseTuple);
        if (error)
            co_return ReadOutcome::Closed;
    }

    error_code bodyError = ParseBuffered(buffer_, parser, ReadGoal::Message);
    if (bodyError == http::error::need_more)
        bodyError = co_await ReadHTTP(socket_, buffer_, parser, ReadGoal::Message);
    if (bodyError)
        co_return co_await giveUp(bodyError, ReadPart::Body);
    request = parser.release();
    co_return ReadOutcome::Complete;
}

// A request that broke the HTTP rules or the limits is answered with why; one the peer left
// unfinished (closed, reset, too slow) is closed without a word. A full buffer is a header over
// its limit, or past the header a chunk line or trailer too long to be real.
asio::awaitable<Session::ReadOutcome> Session::giveUp(const error_code& error, ReadPart part) {
    const bool overflow = error == http::error::buffer_overflow;
    if (error == http::error::header_limit || (overflow && part == ReadPart::Header))
        co_await refuse(http::status::request_header_fields_too_large, "Request header too large");
    else if (error == http::error::body_limit)
        co_await refuse(http::status::payload_too_large, "Request body too large");
    else if (overflow)
        co_await refuse(http::status::payload_too_large,
                        "Request too large: a chunk line or trailer too long");
    else if (error == http::error::bad_obs_fold)
        co_await refuse(http::status::bad_request,
                        "Bad request: obsolete line folding is not accepted");
    else if (IsMalformed(error))
        co_await refuse(http::status::bad_request, "Bad request");
    else
        co_return ReadOutcome::Closed;
    co_return ReadOutcome::Refused;
}

// The request could not be read whole: say why, as the relay's callers expect it, and close.
asio::awaitable<void> Session::refuse(http::status status, std::string_view why) {
    HTTPResponse response = JSONError(status, why);
    response.set(http::field::connection, "close");
    response.prepare_payload();
    const WireMessage wire = ToWire(response, CommonAnswerFields());
    auto [error, written] = co_await asio::async_write(socket_, wire.Buffers(), kUseTuple);
    if (!error)
        co_await drainBeforeClose();
}

// A client may still be sending what was refused. Closing with its bytes unread would reset the
// connection and lose the answer, so they are read and dropped for a moment first.
asio::awaitable<void> Session::drainBeforeClose() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    deadline_.ExpiresAfter(kDrainLimit);
    char sink[16 * 1024];
    for (std::size_t drained = 0; drained < kDrainBytes;) {
        auto [error, bytes] = co_await socket_.async_read_some(asio::buffer(sink), kUseTuple);
        if (error)
            break;
        drained += bytes;
    }
}

asio::awaitable<bool> Session::answer(HTTPRequest request, Clock::time_point answerBy) {
    const bool isHead = request.method() == http::verb::head;
    const unsigned version = request.version();
    const bool keepAlive = request.keep_alive();

    IncomingRequest call{std::move(request), localPort_, answerBy};
    std::optional<Result<HTTPResponse>> outcome = co_await handleWhileClientStays(call);
    if (!outcome)
        co_return false; // nobody is left to answer
    Result<HTTPResponse>& handled = *outcome;
    HTTPResponse response = handled
                                ? std::move(*handled)
                                : JSONError(http::status::internal_server_error, handled.error());

    response.version(version);
    response.keep_alive(handled.has_value() && keepAlive && !server_->ShuttingDown());
    response.prepare_payload(); // a HEAD answer still announces the length a GET would get
    // RFC 9110 §8.6: a 304's Content-Length could only be the full length; it has none.
    if (response.result() == http::status::not_modified)
        response.content_length(boost::none);

    const WireMessage wire = ToWire(response, CommonAnswerFieldsFor(response), !isHead);
    auto [error, written] = co_await asio::async_write(socket_, wire.Buffers(), kUseTuple);
    if (!handled) {
        if (!error)
            co_await drainBeforeClose();
        co_return false;
    }
    co_return !error && response.keep_alive() && !server_->ShuttingDown();
}

// A client that closes its connection while its request is handled has gone (a page that was
// closed or reloaded): the handler is stopped, so a relay call gives back what it holds (its
// name search, its turn at the unit) and sends the unit nothing more, and nothing is written.
// Bytes already read past the request belong to the next one, and a read could tell nothing
// more: the handler then runs unwatched.
//
// The watch is one read beside the handler, in one group with it: the connection's end (closed or
// reset by the client, or closed by the watchdog at the write limit, when no answer could be
// written anyway) stops the handler, and the handler's end stops the read. Bytes of a next
// request (a client that pipelines) stop nothing; they are kept for it.
asio::awaitable<std::optional<Result<HTTPResponse>>>
Session::handleWhileClientStays(const IncomingRequest& call) {
    if (buffer_.size() > 0)
        co_return co_await handle(call);
    auto executor = co_await asio::this_coro::executor;
    auto [order, thrown, outcome, readError, received] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(executor, handle(call), asio::deferred),
            socket_.async_read_some(buffer_.prepare(kFirstReadSize), asio::deferred))
            .async_wait(UntilAnsweredOrGone{}, asio::use_awaitable);
    buffer_.commit(received);
    if (thrown)
        std::rethrow_exception(thrown);
    if (order[0] == 1 && readError)
        co_return std::nullopt;
    co_return std::move(outcome);
}

// A handler that throws anyway gets its caller an answer; its connection closes, since whatever
// broke may have left it in any state, and the server carries on.
asio::awaitable<Result<HTTPResponse>> Session::handle(const IncomingRequest& call) {
    // Stopped because its client left, a handler winds down with errors, not exceptions.
    co_await asio::this_coro::throw_if_cancelled(false);
    try {
        co_return co_await server_->RequestHandler()(call);
    } catch (const std::exception&) {
    }
    co_return Failure("Internal error");
}

// The watchdog ends a session that outlasts its limits by closing the socket; the session's
// end stops the watchdog.
asio::awaitable<void> Session::Run() {
    using namespace asio::experimental::awaitable_operators;
    co_await (serve() || deadline_.Watch());
    close();
}

asio::awaitable<void> Session::serve() {
    // Stopped by the watchdog, the session winds down with errors, not exceptions.
    co_await asio::this_coro::throw_if_cancelled(false);
    for (;;) {
        deadline_.ExpiresAfter(kReadLimit);
        if (!co_await waitForFirstByte())
            break;
        HTTPRequest request;
        std::chrono::steady_clock::time_point headerEnd;
        if (co_await readRequest(request, headerEnd) != ReadOutcome::Complete)
            break;
        const auto answerBy = headerEnd + kWriteLimit;
        deadline_.ExpiresAt(answerBy);
        if (!co_await answer(std::move(request), answerBy))
            break;
    }
}

asio::awaitable<void> RunSession(std::shared_ptr<Server> server, tcp::socket socket) {
    Session session(std::move(server), std::move(socket));
    co_await session.Run();
}

} // namespace server

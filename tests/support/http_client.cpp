/*
 * Runs HTTP exchanges for tests, each on a fresh io_context that the calling thread runs until the
 * work ends, so every call blocks. Fetch spawns the exchange coroutine, which builds a Beast
 * request from a Call, writes it and parses one answer into a Reply. A failed step sets
 * Reply::error and leaves status at 0. PostRPC and CallBody build the page's JSON calls on top of
 * Fetch. RawExchange skips HTTP framing: it sends arbitrary bytes and collects whatever comes
 * back.
 */
#include "http_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace testing_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// This completion token returns errors as tuple members instead of throwing them, so each step can
// record its error and stop.
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> exchange(unsigned short port, const Call& call, Reply& reply) {
    beast::tcp_stream stream(co_await asio::this_coro::executor);
    // This one deadline covers connect, write and read together until it is changed. When it
    // passes, the pending operation ends with an error, and that error goes into reply.error.
    stream.expires_after(call.timeout);
    auto [connectError] = co_await stream.async_connect(
        tcp::endpoint(asio::ip::make_address(call.address), port), kUseTuple);
    if (connectError) {
        reply.error = connectError.message();
        co_return;
    }
    // The 11 means HTTP/1.1. Beast maps a method it does not know to verb::unknown, and the text
    // is then set as written, so tests can send any method.
    http::request<http::string_body> request{http::string_to_verb(call.method), call.target, 11};
    if (request.method() == http::verb::unknown)
        request.method_string(call.method);
    // Host is set before the caller's headers, so a Host among them replaces this one.
    request.set(http::field::host, call.address + ":" + std::to_string(port));
    for (const auto& [name, value] : call.headers)
        request.set(name, value);
    request.body() = call.body;
    // Content-Length is added only for a body or a POST. An empty POST still gets Content-Length:
    // 0, while a GET without a body gets none.
    if (!call.body.empty() || call.method == "POST")
        request.prepare_payload();
    auto [writeError, written] = co_await http::async_write(stream, request, kUseTuple);
    if (writeError) {
        reply.error = writeError.message();
        co_return;
    }
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // An answer to HEAD carries a Content-Length but no body, so the parser must not wait for one.
    parser.skip(call.method == "HEAD");
    auto [readError, read] = co_await http::async_read(stream, buffer, parser, kUseTuple);
    if (readError) {
        reply.error = readError.message();
        co_return;
    }
    auto& response = parser.get();
    reply.status = response.result_int();
    for (const auto& field : response) {
        std::string name(field.name_string());
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The map is keyed by the lower-cased name, so a repeated field keeps only its last value.
        reply.headers[name] = std::string(field.value());
    }
    reply.body = response.body();
}

} // namespace

Reply Fetch(unsigned short port, const Call& call) {
    asio::io_context context;
    Reply reply;
    auto start = std::chrono::steady_clock::now();
    asio::co_spawn(context, exchange(port, call, reply), asio::detached);
    context.run();
    // This is the wall time from spawn to completion, connect included.
    reply.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return reply;
}

// Joins the parts as text. For example, ip h, method M and extra "id":1 give
// {"ip":"h","method":"M","id":1}.
std::string CallBody(const std::string& ip, const std::string& method, const std::string& extra) {
    return R"({"ip":")" + ip + R"(","method":")" + method + "\"" +
           (extra.empty() ? "" : "," + extra) + "}";
}

Reply PostRPC(unsigned short port, const std::string& body) {
    Call call;
    call.method = "POST";
    call.target = "/api/rpc";
    call.body = body;
    call.headers = {{"Content-Type", "application/json"}};
    return Fetch(port, call);
}

std::string RawExchange(unsigned short port, const std::string& bytes,
                        std::chrono::milliseconds timeout) {
    asio::io_context context;
    std::string received;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            beast::tcp_stream stream(co_await asio::this_coro::executor);
            stream.expires_after(timeout);
            auto [error] = co_await stream.async_connect(
                tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), kUseTuple);
            // A refused connection returns the empty string.
            if (error)
                co_return;
            co_await asio::async_write(stream, asio::buffer(bytes), kUseTuple);
            char buffer[4096];
            for (;;) {
                auto [readError, n] =
                    co_await stream.async_read_some(asio::buffer(buffer), kUseTuple);
                // The bytes are appended before the error check. End of stream, or the deadline
                // cancelling the read, ends the loop with what came so far.
                received.append(buffer, n);
                if (readError)
                    co_return;
            }
        },
        asio::detached);
    context.run();
    return received;
}

} // namespace testing_support

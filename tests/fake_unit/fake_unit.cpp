// A stand-in for a TORVIK ATS unit on loopback: answers POST /rpc the way real units do (the
// envelope, Digest protection, the Wi-Fi methods), can be slowed, silenced, redirected or made
// to answer anything, and records every request it receives. Tests reconfigure it through
// POST /_control/config and read what it received from GET /_control/log.
#include "unit_state.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdio>
#include <iostream>

namespace fake {

namespace {

constexpr auto kSessionLimit = std::chrono::seconds(60);

HttpResponse controlAnswer(UnitState& state, const HttpRequest& request) {
    HttpResponse response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json");
    if (request.target() == "/_control/config" && request.method() == http::verb::post) {
        std::string fault = state.Configure(request.body());
        if (!fault.empty()) {
            response.result(http::status::bad_request);
            response.body() = fault;
        } else {
            response.body() = "{}";
        }
    } else if (request.target() == "/_control/log") {
        response.body() = state.TakeLog();
    } else if (request.target() == "/_control/connections") {
        response.body() = std::to_string(state.OtherConnections());
    } else {
        response.result(http::status::not_found);
    }
    return response;
}

// Holds the connection open and silent until the peer leaves.
asio::awaitable<void> neverAnswer(beast::tcp_stream& stream, beast::flat_buffer& buffer) {
    stream.expires_never();
    for (;;) {
        auto [error, n] = co_await stream.async_read_some(buffer.prepare(4096), kUseTuple);
        if (error)
            co_return;
        buffer.commit(n);
        buffer.consume(buffer.size());
    }
}

// Counts the connection as open for as long as its session lasts.
struct OpenConnection {
    explicit OpenConnection(UnitState& state) : state(state) { state.Connected(); }
    ~OpenConnection() { state.Disconnected(); }
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;
    UnitState& state;
};

asio::awaitable<void> session(tcp::socket socket, UnitState& state) {
    OpenConnection open(state);
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        const int closeIdleMs = state.Current().close_idle_ms;
        if (!first && closeIdleMs > 0)
            stream.expires_after(std::chrono::milliseconds(closeIdleMs));
        else
            stream.expires_after(kSessionLimit);
        HttpRequest request;
        auto [readError, n] = co_await http::async_read(stream, buffer, request, kUseTuple);
        if (readError)
            co_return;

        HttpResponse response;
        if (request.target().starts_with("/_control/")) {
            response = controlAnswer(state, request);
        } else {
            state.Record(request);
            const Config& config = state.Current();
            if (config.never_answer || state.Hangs(request)) {
                co_await neverAnswer(stream, buffer);
                co_return;
            }
            if (config.delay_ms > 0) {
                asio::steady_timer delay(stream.get_executor(),
                                         std::chrono::milliseconds(config.delay_ms));
                co_await delay.async_wait(kUseTuple);
            }
            if (co_await state.Misbehave(stream, request))
                co_return;
            response = state.Answer(request);
        }
        response.prepare_payload();
        auto [writeError, written] = co_await http::async_write(stream, response, kUseTuple);
        if (writeError || !response.keep_alive())
            co_return;
    }
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, UnitState& state) {
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(kUseTuple);
        if (error)
            co_return;
        asio::co_spawn(acceptor.get_executor(), session(std::move(socket), state), asio::detached);
    }
}

} // namespace

} // namespace fake

// Usage: fake_unit [CONFIG-JSON]. Prints "PORT <n>" once it listens on 127.0.0.1.
int main(int argc, char** argv) {
    using namespace fake;
    UnitState state;
    if (argc > 1) {
        if (std::string fault = state.Configure(argv[1]); !fault.empty()) {
            std::cerr << "fake_unit: " << fault << "\n";
            return 2;
        }
    }
    asio::io_context context(1);
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    state.SetPort(acceptor.local_endpoint().port());
    std::printf("PORT %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
    std::fflush(stdout);

    asio::signal_set stop(context, SIGINT, SIGTERM);
    stop.async_wait([&](auto, int) { context.stop(); });
    asio::co_spawn(context, acceptLoop(acceptor, state), asio::detached);
    context.run();
    return 0;
}

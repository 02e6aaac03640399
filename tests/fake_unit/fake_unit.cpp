// A stand-in for a TORVIK ATS unit on loopback: answers POST /rpc the way real units do (the
// envelope, Digest protection, the Wi-Fi methods), can be slowed, silenced, redirected or made
// to answer anything, and records every request it receives. Tests reconfigure it through
// POST /_control/config and read what it received from GET /_control/log. In a network namespace
// of its own it also serves /rpc on the unit's addresses and answers multicast DNS questions for
// its name on the home network (GET /_control/mdns_log lists those).
#include "mdns_responder.hpp"
#include "unit_state.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdio>
#include <iostream>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace fake {

namespace {

constexpr auto kSessionLimit = std::chrono::seconds(60);

HTTPResponse controlAnswer(UnitState& state, const HTTPRequest& request) {
    HTTPResponse response{http::status::ok, request.version()};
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
    } else if (request.target() == "/_control/mdns_log") {
        response.body() = state.TakeMdnsLog();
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

std::string describe(const tcp::endpoint& endpoint) {
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

asio::awaitable<void> session(tcp::socket socket, UnitState& state) {
    OpenConnection open(state);
    boost::system::error_code ignored;
    const std::string local = describe(socket.local_endpoint(ignored));
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (bool first = true;; first = false) {
        const int closeIdleMs = state.Current().close_idle_ms;
        if (!first && closeIdleMs > 0)
            stream.expires_after(std::chrono::milliseconds(closeIdleMs));
        else
            stream.expires_after(kSessionLimit);
        HTTPRequest request;
        auto [readError, n] = co_await http::async_read(stream, buffer, request, kUseTuple);
        if (readError)
            co_return;

        HTTPResponse response;
        if (request.target().starts_with("/_control/")) {
            response = controlAnswer(state, request);
        } else {
            state.Record(request, local);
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

/// What the command line asks for besides the configuration.
struct Options {
    std::string netns;                 // the network namespace for the unit's own addresses
    std::vector<tcp::endpoint> listen; // where /rpc is served besides the control port
    std::string mdns;                  // the home address to answer multicast DNS on
    std::string config;
};

std::optional<Options> readOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--netns" && hasValue) {
            options.netns = argv[++i];
        } else if (arg == "--listen" && hasValue) {
            std::string_view value = argv[++i];
            const auto colon = value.rfind(':');
            boost::system::error_code error;
            auto address = asio::ip::make_address(value.substr(0, colon), error);
            if (colon == std::string_view::npos || error)
                return std::nullopt;
            options.listen.emplace_back(address, static_cast<unsigned short>(std::stoi(
                                                     std::string(value.substr(colon + 1)))));
        } else if (arg == "--mdns" && hasValue) {
            options.mdns = argv[++i];
        } else if (!arg.starts_with("--") && options.config.empty()) {
            options.config = arg;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

// The process moves into the namespace; sockets opened before stay where they were, so the
// control port remains on the caller's loopback.
bool enterNetworkNamespace(const std::string& name) {
    const std::string path = "/run/netns/" + name;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool entered = setns(fd, CLONE_NEWNET) == 0;
    close(fd);
    return entered;
}

} // namespace

} // namespace fake

// Usage: fake_unit [--netns NAME] [--listen ADDRESS:PORT]... [--mdns HOME-ADDRESS] [CONFIG-JSON]
// Prints "PORT <n>" once it listens: the control port (which serves /rpc too) on 127.0.0.1 of
// the namespace it was started in, then, inside NAME, /rpc on each ADDRESS:PORT and multicast
// DNS on HOME-ADDRESS's network.
int main(int argc, char** argv) {
    using namespace fake;
    auto options = readOptions(argc, argv);
    if (!options) {
        std::cerr << "usage: fake_unit [--netns NAME] [--listen ADDRESS:PORT]... "
                     "[--mdns HOME-ADDRESS] [CONFIG-JSON]\n";
        return 2;
    }
    UnitState state;
    if (!options->config.empty()) {
        if (std::string fault = state.Configure(options->config); !fault.empty()) {
            std::cerr << "fake_unit: " << fault << "\n";
            return 2;
        }
    }
    asio::io_context context(1);
    tcp::acceptor control(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    state.SetPort(control.local_endpoint().port());
    if (!options->netns.empty() && !enterNetworkNamespace(options->netns)) {
        std::perror(("fake_unit: network namespace " + options->netns).c_str());
        return 1;
    }
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    for (const auto& endpoint : options->listen) {
        boost::system::error_code error;
        auto acceptor = std::make_unique<tcp::acceptor>(context);
        acceptor->open(endpoint.protocol(), error);
        if (!error)
            acceptor->set_option(tcp::acceptor::reuse_address(true), error);
        if (!error)
            acceptor->bind(endpoint, error);
        if (!error)
            acceptor->listen(asio::socket_base::max_listen_connections, error);
        if (error) {
            std::cerr << "fake_unit: listen " << describe(endpoint) << ": " << error.message()
                      << "\n";
            return 1;
        }
        acceptors.push_back(std::move(acceptor));
    }
    if (!options->mdns.empty()) {
        boost::system::error_code error;
        auto home = asio::ip::make_address_v4(options->mdns, error);
        std::string fault =
            error ? "bad --mdns address" : StartMdnsResponder(context.get_executor(), state, home);
        if (!fault.empty()) {
            std::cerr << "fake_unit: " << fault << "\n";
            return 1;
        }
    }
    std::printf("PORT %u\n", static_cast<unsigned>(control.local_endpoint().port()));
    std::fflush(stdout);

    asio::signal_set stop(context, SIGINT, SIGTERM);
    stop.async_wait([&](auto, int) { context.stop(); });
    asio::co_spawn(context, acceptLoop(control, state), asio::detached);
    for (auto& acceptor : acceptors)
        asio::co_spawn(context, acceptLoop(*acceptor, state), asio::detached);
    context.run();
    return 0;
}

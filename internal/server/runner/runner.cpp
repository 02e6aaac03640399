#include "runner.hpp"

#include "failure_exit.hpp"
#include "find_port.hpp"

#include <http/server.hpp>
#include <platform/browser.hpp>
#include <platform/console.hpp>
#include <platform/open_files.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdio>
#include <string>

namespace server {

namespace {

constexpr unsigned short kPreferredPort = 8470;
constexpr auto kBrowserDelay = std::chrono::milliseconds(600);
constexpr auto kShutdownDeadline = std::chrono::seconds(3);
constexpr const char* kAddressFormat = "http://localhost:%u";

[[noreturn]] void endWithServerError(const std::string& what) {
    std::fflush(stdout);
    EndWithFailure("Server error: " + what);
}

void writeBanner(std::string_view title, const std::string& address) {
    std::fputs("\n", stdout);
    std::printf("  %.*s\n", static_cast<int>(title.size()), title.data());
    std::printf("\n  Ready at: %s\n", address.c_str());
    std::fputs("  Press Ctrl+C to quit\n", stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// The browser opens a little after the banner, whether or not the server is up by then.
asio::awaitable<void> openBrowserLater(std::string address) {
    asio::steady_timer delay(co_await asio::this_coro::executor, kBrowserDelay);
    auto [error] = co_await delay.async_wait(kUseTuple);
    if (!error)
        OpenBrowser(address);
}

// Further interrupts during the shutdown find the signal set still subscribed and are swallowed.
asio::awaitable<void> shutDownOnInterrupt(asio::signal_set& interrupts,
                                          std::shared_ptr<Server> server) {
    co_await interrupts.async_wait(kUseTuple);
    std::fputs("\n  Shutting down...\n", stdout);
    std::fflush(stdout);
    co_await server->Shutdown(kShutdownDeadline);
}

} // namespace

void Run(Handler routes, std::string_view title) {
    SetUpConsole(title);
    RaiseOpenFileLimit();
    asio::io_context context(1);

    const auto port = FindPort(context, kPreferredPort);
    if (!port)
        EndWithFailure("Cannot open a local port for the setup page: " + port.error().message());
    char address[64];
    std::snprintf(address, sizeof address, kAddressFormat, static_cast<unsigned>(*port));

    auto server =
        std::make_shared<Server>(context.get_executor(), std::move(routes), endWithServerError);

    // Subscribed before the banner, so an interrupt right after it is never the default one
    // that kills the process.
    asio::signal_set interrupts(context);
    for (int signal : ConsoleInterrupts())
        interrupts.add(signal);

    // Bound before the banner, so that "Ready at" is true when it is read; a failure is still
    // reported after the banner.
    const auto listening = server->Listen(*port);
    writeBanner(title, address);
    asio::co_spawn(context, openBrowserLater(address), asio::detached);
    if (!listening)
        endWithServerError(listening.error());
    server->Start();
    asio::co_spawn(context, shutDownOnInterrupt(interrupts, server),
                   [&context](std::exception_ptr) { context.stop(); });
    context.run();
}

} // namespace server

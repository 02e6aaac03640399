#include "server.hpp"

#include "listener.hpp"
#include "session.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <sstream>

namespace server {

namespace {

// A failed accept that a moment's wait may cure (out of descriptors or memory, a client gone
// before it was accepted) is retried after this pause instead of ending the server.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);

bool isTransientAcceptError(const error_code& error) {
    return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
           error == asio::error::no_memory || error == asio::error::connection_aborted ||
           error == asio::error::connection_reset || error == asio::error::try_again ||
           error == asio::error::interrupted;
}

std::string describe(const ListenFailure& failure) {
    std::ostringstream text;
    text << "listen tcp " << failure.Endpoint << ": " << failure.Error.message();
    return text.str();
}

} // namespace

Server::Server(asio::any_io_executor executor, Handler handler, FailureHandler onFailure)
    : executor_(std::move(executor)), handler_(std::move(handler)),
      onFailure_(std::move(onFailure)), drained_(executor_) {}

Result<void> Server::Listen(unsigned short port) {
    auto listeners = OpenLoopbackListeners(executor_, port);
    if (!listeners)
        return Failure(describe(listeners.error()));
    acceptors_ = std::move(*listeners);
    return {};
}

void Server::Start() {
    for (auto& acceptor : acceptors_)
        asio::co_spawn(executor_, acceptLoop(acceptor), asio::detached);
}

asio::awaitable<void> Server::acceptLoop(tcp::acceptor& acceptor) {
    auto self = shared_from_this();
    asio::steady_timer backoff(executor_);
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(kUseTuple);
        if (shuttingDown_)
            co_return;
        if (isTransientAcceptError(error)) {
            backoff.expires_after(kAcceptBackoff);
            co_await backoff.async_wait(kUseTuple);
            continue;
        }
        if (error) {
            onFailure_("accept: " + error.message());
            co_return;
        }
        // A session that throws (out of memory, say) ends its own connection, not the server.
        asio::co_spawn(executor_, RunSession(self, std::move(socket)), [](std::exception_ptr) {});
    }
}

std::list<Session*>::iterator Server::Register(Session* session) {
    return sessions_.insert(sessions_.end(), session);
}

void Server::Unregister(std::list<Session*>::iterator entry) {
    sessions_.erase(entry);
    if (shuttingDown_ && sessions_.empty())
        drained_.cancel();
}

asio::awaitable<void> Server::Shutdown(Clock::duration deadline) {
    shuttingDown_ = true;
    for (auto& acceptor : acceptors_) {
        error_code ignored;
        acceptor.close(ignored);
    }
    // Closing a session unregisters it later, from its own coroutine, so the list stays valid.
    for (Session* session : sessions_)
        session->CloseIfIdle();
    if (sessions_.empty())
        co_return;
    drained_.expires_after(deadline);
    co_await drained_.async_wait(kUseTuple);
}

} // namespace server

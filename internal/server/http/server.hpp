#pragma once

#include <base/clock.hpp>
#include <base/http_types.hpp>
#include <base/result.hpp>

#include <boost/asio/steady_timer.hpp>

#include <list>
#include <memory>
#include <vector>

namespace server {

class Session;

/// The local web server: listens on the loopback addresses, runs one session per connection and
/// shuts down gracefully. Lives in a shared_ptr that its sessions share.
class Server : public std::enable_shared_from_this<Server> {
  public:
    /// Called once when serving fails for any reason but a shutdown.
    using FailureHandler = std::function<void(const std::string& what)>;

    Server(asio::any_io_executor executor, Handler handler, FailureHandler onFailure);

    /// Binds every loopback address on `port`; an address this machine lacks is skipped.
    Result<void> Listen(unsigned short port);

    /// Starts accepting connections in the background.
    void Start();

    /// Stops accepting, closes idle connections and waits for active ones, at most `deadline`.
    asio::awaitable<void> Shutdown(Clock::duration deadline);

    // Sessions register themselves for their whole life.
    std::list<Session*>::iterator Register(Session* session);
    void Unregister(std::list<Session*>::iterator entry);
    bool ShuttingDown() const { return shuttingDown_; }
    const Handler& RequestHandler() const { return handler_; }

  private:
    asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor);

    asio::any_io_executor executor_;
    Handler handler_;
    FailureHandler onFailure_;
    std::vector<tcp::acceptor> acceptors_;
    std::list<Session*> sessions_;
    asio::steady_timer drained_;
    bool shuttingDown_ = false;
};

} // namespace server

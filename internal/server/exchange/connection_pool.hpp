#pragma once

#include <base/clock.hpp>
#include <base/context_service.hpp>
#include <base/http_types.hpp>

#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace server {

/// A connection to a unit, shared by the call on it and the pool that keeps it between calls.
struct UnitConnection {
    explicit UnitConnection(const asio::any_io_executor& executor) : Socket(executor) {}

    tcp::socket Socket;
    tcp::endpoint Peer; ///< where it is connected, known from the connect without asking the system
};

/// Idle keep-alive connections to units, per host and port, newest last; a few per unit kept
/// until unused for a while, any more than those only for a moment after a burst of calls, and
/// never more than 64 over all units (fewer under a low limit of open descriptors). It lives
/// and dies with its io_context, so no socket outlives the reactor it is registered with.
class ConnectionPool : public ContextService<ConnectionPool> {
  public:
    explicit ConnectionPool(asio::execution_context& context);

    /// The newest idle connection to `authority` that the unit has not closed meanwhile, as far
    /// as a look without waiting tells.
    std::shared_ptr<UnitConnection> Take(const std::string& authority);
    /// Keeps `connection` for a later call; the oldest one goes when the host, or the pool, has
    /// too many.
    void Keep(const std::string& authority, std::shared_ptr<UnitConnection> connection);
    /// Closes every idle connection, giving back their descriptors; returns how many there were.
    std::size_t CloseIdle();

  private:
    void shutdown() override;
    void sweepLater(const asio::any_io_executor& executor);
    void sweep();
    void closeOldest();

    struct IdleConnection {
        std::shared_ptr<UnitConnection> connection;
        Clock::time_point since;
    };
    std::map<std::string, std::deque<IdleConnection>, std::less<>> idle_;
    std::size_t maxIdle_;
    std::size_t idleCount_ = 0;
    std::optional<asio::steady_timer> sweeper_;
    bool sweeping_ = false;
};

} // namespace server

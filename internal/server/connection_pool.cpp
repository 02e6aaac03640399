#include "connection_pool.hpp"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

// A real unit has only a handful of connection slots; the page rarely overlaps more calls.
constexpr std::size_t kIdlePerHost = 4;
// An idle connection holds one of those slots; unused this long, it is given back.
constexpr auto kIdleLimit = std::chrono::seconds(30);

// True when the unit has closed the connection, or sent something unasked, which leaves it
// of no use for a request: told by a look at what is waiting, without waiting.
bool closedByUnit(tcp::socket& socket) {
    error_code error;
    socket.non_blocking(true, error);
    if (error)
        return true;
    char byte;
    socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
    const bool open = error == asio::error::would_block;
    socket.non_blocking(false, error);
    return !open || error;
}

} // namespace

ConnectionPool::ConnectionPool(asio::execution_context& context)
    : asio::execution_context::service(context) {}

ConnectionPool& ConnectionPool::Of(const asio::any_io_executor& executor) {
    return asio::use_service<ConnectionPool>(asio::query(executor, asio::execution::context));
}

std::shared_ptr<UnitConnection> ConnectionPool::Take(const std::string& authority) {
    auto host = idle_.find(authority);
    if (host == idle_.end())
        return nullptr;
    auto& idle = host->second;
    while (!idle.empty()) {
        IdleConnection entry = std::move(idle.back());
        idle.pop_back();
        if (entry.connection->socket.is_open() && !closedByUnit(entry.connection->socket))
            return std::move(entry.connection);
    }
    return nullptr;
}

void ConnectionPool::Keep(const std::string& authority,
                          std::shared_ptr<UnitConnection> connection) {
    auto& idle = idle_[authority];
    if (idle.size() >= kIdlePerHost)
        idle.pop_front();
    connection->deadline = Clock::time_point::max();
    const auto executor = connection->socket.get_executor();
    idle.push_back({std::move(connection), Clock::now()});
    sweepLater(executor);
}

// One timer for the whole pool, waking when the oldest idle connection comes of age.
void ConnectionPool::sweepLater(const asio::any_io_executor& executor) {
    if (sweeping_)
        return;
    auto oldest = Clock::time_point::max();
    for (const auto& [authority, idle] : idle_)
        if (!idle.empty())
            oldest = std::min(oldest, idle.front().since);
    if (oldest == Clock::time_point::max())
        return;
    if (!sweeper_)
        sweeper_.emplace(executor);
    sweeping_ = true;
    sweeper_->expires_at(oldest + kIdleLimit);
    sweeper_->async_wait([this, executor](error_code error) {
        if (error)
            return; // the pool is shutting down
        sweeping_ = false;
        sweep();
        sweepLater(executor);
    });
}

void ConnectionPool::sweep() {
    const auto now = Clock::now();
    for (auto host = idle_.begin(); host != idle_.end();) {
        auto& idle = host->second;
        while (!idle.empty() && now - idle.front().since >= kIdleLimit)
            idle.pop_front();
        host = idle.empty() ? idle_.erase(host) : std::next(host);
    }
}

// Called while the context's reactor still exists, unlike a destructor run at exit.
void ConnectionPool::shutdown() {
    idle_.clear();
    sweeper_.reset();
}

} // namespace server

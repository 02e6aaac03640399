#include "connection_pool.hpp"

#include <platform/open_files.hpp>

#include <algorithm>

namespace server {

namespace {

// A real unit has only a handful of connection slots, and the page rarely overlaps more calls
// than this: so many idle connections are kept for a while...
constexpr std::size_t kKeptPerHost = 4;
// ...and given back once unused this long.
constexpr auto kIdleLimit = std::chrono::seconds(30);
// Beyond those, a burst of calls (a benchmark, say) may leave more idle for a moment; they serve
// the calls that follow at once and are closed soon after the burst, never more than this many.
constexpr std::size_t kBurstPerHost = 64;
constexpr auto kBurstIdleLimit = std::chrono::seconds(1);
// Over all units together: each idle connection holds a descriptor, and calls to many addresses
// must not leave the listener and the page without one. The oldest goes first. Under a low limit
// of open descriptors, idle connections take no more than this share of it.
constexpr std::size_t kMaxIdle = 64;
constexpr std::size_t kIdleShareOfLimit = 4;

// How long the oldest of `count` idle connections to one unit may stay unused.
Clock::duration idleLimitOfOldest(std::size_t count) {
    return count > kKeptPerHost ? Clock::duration(kBurstIdleLimit) : Clock::duration(kIdleLimit);
}

// True when the unit has closed the connection, or sent something unasked, which leaves it
// of no use for a request: told by a look at what is waiting, without waiting. The socket stays
// non-blocking after (asynchronous operations run so anyway), so later looks cost one call.
bool closedByUnit(tcp::socket& socket) {
    error_code error;
    if (!socket.non_blocking())
        socket.non_blocking(true, error);
    if (error)
        return true;
    char byte;
    socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
    return error != asio::error::would_block;
}

} // namespace

ConnectionPool::ConnectionPool(asio::execution_context& context)
    : ContextService(context), maxIdle_(std::min(kMaxIdle, OpenFileLimit() / kIdleShareOfLimit)) {}

std::shared_ptr<UnitConnection> ConnectionPool::Take(const std::string& authority) {
    auto host = idle_.find(authority);
    if (host == idle_.end())
        return nullptr;
    auto& idle = host->second;
    std::shared_ptr<UnitConnection> found;
    while (!idle.empty() && !found) {
        IdleConnection entry = std::move(idle.back());
        idle.pop_back();
        --idleCount_;
        if (entry.connection->Socket.is_open() && !closedByUnit(entry.connection->Socket))
            found = std::move(entry.connection);
    }
    if (idle.empty())
        idle_.erase(host);
    return found;
}

void ConnectionPool::Keep(const std::string& authority,
                          std::shared_ptr<UnitConnection> connection) {
    if (auto host = idle_.find(authority);
        host != idle_.end() && host->second.size() >= kBurstPerHost) {
        host->second.pop_front();
        --idleCount_;
    }
    if (idleCount_ >= maxIdle_)
        closeOldest();
    const auto executor = connection->Socket.get_executor();
    idle_[authority].push_back({std::move(connection), Clock::now()});
    ++idleCount_;
    sweepLater(executor);
}

std::size_t ConnectionPool::CloseIdle() {
    const std::size_t closed = idleCount_;
    idle_.clear();
    idleCount_ = 0;
    return closed;
}

void ConnectionPool::closeOldest() {
    auto oldest = idle_.end();
    for (auto host = idle_.begin(); host != idle_.end(); ++host)
        if (!host->second.empty() &&
            (oldest == idle_.end() || host->second.front().since < oldest->second.front().since))
            oldest = host;
    if (oldest == idle_.end())
        return;
    oldest->second.pop_front();
    --idleCount_;
    if (oldest->second.empty())
        idle_.erase(oldest);
}

// One timer for the whole pool, waking when the first idle connection comes of age.
void ConnectionPool::sweepLater(const asio::any_io_executor& executor) {
    auto due = Clock::time_point::max();
    for (const auto& [authority, idle] : idle_)
        if (!idle.empty())
            due = std::min(due, idle.front().since + idleLimitOfOldest(idle.size()));
    if (due == Clock::time_point::max())
        return;
    if (!sweeper_)
        sweeper_.emplace(executor);
    if (sweeping_ && sweeper_->expiry() <= due)
        return;
    sweeping_ = true;
    sweeper_->expires_at(due); // a wait for later, if any, ends as aborted
    sweeper_->async_wait([this, executor](error_code error) {
        if (error)
            return; // moved earlier, or the pool is shutting down
        sweeping_ = false;
        sweep();
        sweepLater(executor);
    });
}

void ConnectionPool::sweep() {
    const auto now = Clock::now();
    for (auto host = idle_.begin(); host != idle_.end();) {
        auto& idle = host->second;
        while (!idle.empty() && now - idle.front().since >= idleLimitOfOldest(idle.size())) {
            idle.pop_front();
            --idleCount_;
        }
        host = idle.empty() ? idle_.erase(host) : std::next(host);
    }
}

// Called while the context's reactor still exists, unlike a destructor run at exit.
void ConnectionPool::shutdown() {
    CloseIdle();
    sweeper_.reset();
}

} // namespace server

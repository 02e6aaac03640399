#include "connection_pool.hpp"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;

// More than calls ever overlap, so none has to reconnect.
constexpr std::size_t kIdlePerHost = 64;
// A unit may close an idle connection meanwhile; the next call notices and goes again on a
// fresh one. Past this age a connection is not worth the try.
constexpr auto kIdleLimit = std::chrono::seconds(5);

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
        if (Clock::now() - entry.since < kIdleLimit && entry.connection->socket.is_open())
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
    idle.push_back({std::move(connection), Clock::now()});
}

// Called while the context's reactor still exists, unlike a destructor run at exit.
void ConnectionPool::shutdown() {
    idle_.clear();
}

} // namespace server

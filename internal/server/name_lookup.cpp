#include "name_lookup.hpp"

#include <exchange/mdns_lookup.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <mutex>
#include <thread>

namespace server {

namespace {

// Lookups that hang hold a thread each; past this many under way, a new one fails at once.
constexpr int kMaxLookups = 16;

using Results = tcp::resolver::results_type;

/// Whether the io_context still runs: a lookup that ends after it is gone posts nothing.
struct Liveness {
    std::mutex mutex;
    bool alive = true;
    int underWay = 0;
    asio::any_io_executor executor;
};

/// Where a finished lookup leaves its outcome for the waiting coroutine, which owns it.
struct Waiter {
    asio::steady_timer* wakeUp = nullptr;
    bool done = false;
    error_code error;
    Results results;
};

/// Ties the lookups' liveness to the io_context: its end marks it gone.
class LookupService : public asio::execution_context::service {
  public:
    using key_type = LookupService;
    static inline asio::execution_context::id id;

    explicit LookupService(asio::execution_context& context)
        : asio::execution_context::service(context), liveness_(std::make_shared<Liveness>()) {}

    std::shared_ptr<Liveness> liveness(const asio::any_io_executor& executor) {
        std::lock_guard lock(liveness_->mutex);
        if (!liveness_->executor)
            liveness_->executor = executor;
        return liveness_;
    }

  private:
    void shutdown() override {
        std::lock_guard lock(liveness_->mutex);
        liveness_->alive = false;
        liveness_->executor = {};
    }

    std::shared_ptr<Liveness> liveness_;
};

// Runs on the lookup's own thread; touches the io_context only while it is known alive.
void lookUp(std::string host, std::string port, std::shared_ptr<Liveness> liveness,
            std::weak_ptr<Waiter> waiter) {
    asio::io_context own;
    tcp::resolver resolver(own);
    error_code error;
    Results results = resolver.resolve(host, port, error);
    std::lock_guard lock(liveness->mutex);
    --liveness->underWay;
    if (!liveness->alive)
        return;
    asio::post(liveness->executor, [waiter, error, results = std::move(results)]() mutable {
        auto waiting = waiter.lock();
        if (!waiting)
            return; // the caller gave up at its deadline
        waiting->done = true;
        waiting->error = error;
        waiting->results = std::move(results);
        waiting->wakeUp->cancel();
    });
}

bool startLookup(const std::string& host, unsigned short port,
                 const std::shared_ptr<Liveness>& liveness, const std::shared_ptr<Waiter>& waiter) {
    {
        std::lock_guard lock(liveness->mutex);
        if (liveness->underWay >= kMaxLookups)
            return false;
        ++liveness->underWay;
    }
    try {
        std::thread(lookUp, host, std::to_string(port), liveness, std::weak_ptr(waiter)).detach();
        return true;
    } catch (const std::system_error&) { // no thread to be had
        std::lock_guard lock(liveness->mutex);
        --liveness->underWay;
        return false;
    }
}

} // namespace

asio::awaitable<std::pair<error_code, Results>>
LookUpName(const std::string& host, unsigned short port,
           std::chrono::steady_clock::time_point deadline) {
    // The system's resolver finds ".local" names only with an extra service on Linux, and
    // differently between Windows versions: they are asked on the local networks instead.
    if (IsMulticastName(host))
        co_return co_await LookUpMulticastName(host, port, deadline);
    auto executor = co_await asio::this_coro::executor;
    auto liveness =
        asio::use_service<LookupService>(asio::query(executor, asio::execution::context))
            .liveness(executor);
    asio::steady_timer wakeUp(executor, deadline);
    auto waiter = std::make_shared<Waiter>();
    waiter->wakeUp = &wakeUp;
    if (!startLookup(host, port, liveness, waiter))
        co_return std::pair{error_code(asio::error::try_again), Results{}};
    co_await wakeUp.async_wait(kUseTuple);
    if (!waiter->done)
        co_return std::pair{error_code(beast::error::timeout), Results{}};
    co_return std::pair{waiter->error, std::move(waiter->results)};
}

} // namespace server

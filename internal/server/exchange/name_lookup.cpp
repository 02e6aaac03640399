#include "name_lookup.hpp"

#include <base/clock.hpp>
#include <base/context_service.hpp>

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
class LookupService : public ContextService<LookupService> {
  public:
    explicit LookupService(asio::execution_context& context)
        : ContextService(context), liveness_(std::make_shared<Liveness>()) {}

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

// The wake-up timer only carries the finished lookup's signal; the caller's deadline ends the
// wait by cancelling it.
asio::awaitable<boost::system::result<Results>> LookUpName(const std::string& host,
                                                           unsigned short port) {
    auto executor = co_await asio::this_coro::executor;
    auto liveness = LookupService::Of(executor).liveness(executor);
    asio::steady_timer wakeUp(executor, Clock::time_point::max());
    auto waiter = std::make_shared<Waiter>();
    waiter->wakeUp = &wakeUp;
    if (!startLookup(host, port, liveness, waiter))
        co_return error_code(asio::error::try_again);
    co_await wakeUp.async_wait(kUseTuple);
    if (!waiter->done)
        co_return error_code(beast::error::timeout);
    if (waiter->error)
        co_return waiter->error;
    co_return std::move(waiter->results);
}

} // namespace server

#include "name_lookup.hpp"

#include <base/clock.hpp>
#include <base/context_service.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

namespace {

// Lookups that hang hold a thread each; past this many under way, a new one waits for a slot.
constexpr int kMaxLookups = 16;

using Results = tcp::resolver::results_type;

/// Whether the io_context still runs: a lookup that ends after it is gone posts nothing.
struct Liveness {
    std::mutex mutex;
    bool alive = true;
    asio::any_io_executor executor;
};

/// One caller waiting for a name, owned by its coroutine; a finished lookup fills it and wakes it.
struct Waiter {
    // The timer only carries a finished lookup's signal; the caller's deadline ends the wait
    // by cancelling it.
    explicit Waiter(const asio::any_io_executor& executor)
        : wakeUp(executor, Clock::time_point::max()) {}

    asio::steady_timer wakeUp;
    bool done = false;
    error_code error;
    Results results;
};

/// A name being looked up, or waiting for a free slot, with the callers that want it.
struct Pending {
    std::string host;
    unsigned short port = 0;
    bool started = false;
    std::vector<std::weak_ptr<Waiter>> waiters;
};

/// The lookups of one io_context: all its bookkeeping runs on the context's thread; only the
/// lookups themselves run on threads of their own.
class LookupService : public ContextService<LookupService> {
  public:
    explicit LookupService(asio::execution_context& context)
        : ContextService(context), liveness_(std::make_shared<Liveness>()) {}

    asio::awaitable<boost::system::result<Results>> LookUp(const std::string& host,
                                                           unsigned short port);

  private:
    void start(const std::string& key);
    void finished(const std::string& key, const error_code& error, const Results& results);
    void startQueued();
    void shutdown() override;

    std::shared_ptr<Liveness> liveness_;
    std::map<std::string, Pending> pending_;
    std::deque<std::string> queued_;
    int running_ = 0;
};

bool anyoneWaits(const Pending& pending) {
    return std::any_of(pending.waiters.begin(), pending.waiters.end(),
                       [](const auto& waiter) { return !waiter.expired(); });
}

// Runs on the lookup's own thread; touches the io_context only while it is known alive.
void lookUp(std::string host, std::string port, std::shared_ptr<Liveness> liveness,
            std::function<void(error_code, Results)> done) {
    asio::io_context own;
    tcp::resolver resolver(own);
    error_code error;
    Results results = resolver.resolve(host, port, error);
    std::lock_guard lock(liveness->mutex);
    if (liveness->alive)
        asio::post(liveness->executor, [done = std::move(done), error,
                                        results = std::move(results)] { done(error, results); });
}

asio::awaitable<boost::system::result<Results>> LookupService::LookUp(const std::string& host,
                                                                      unsigned short port) {
    auto executor = co_await asio::this_coro::executor;
    {
        std::lock_guard lock(liveness_->mutex);
        if (!liveness_->executor)
            liveness_->executor = executor;
    }
    auto waiter = std::make_shared<Waiter>(executor);
    // Calls for the same name share one lookup, so a name that hangs holds one slot, not many.
    const std::string key = host + '\n' + std::to_string(port);
    auto [entry, isNew] = pending_.try_emplace(key, Pending{host, port, false, {}});
    std::erase_if(entry->second.waiters, [](const auto& other) { return other.expired(); });
    entry->second.waiters.push_back(waiter);
    if (isNew && running_ < kMaxLookups)
        start(key);
    else if (isNew)
        queued_.push_back(key);

    if (!waiter->done) // a lookup that could not start has answered already
        co_await waiter->wakeUp.async_wait(kUseTuple);
    if (waiter->done && waiter->error)
        co_return waiter->error;
    if (waiter->done)
        co_return std::move(waiter->results);
    auto still = pending_.find(key);
    const bool started = still != pending_.end() && still->second.started;
    co_return started ? error_code(beast::error::timeout) : error_code(asio::error::try_again);
}

void LookupService::start(const std::string& key) {
    Pending& pending = pending_.at(key);
    pending.started = true;
    ++running_;
    try {
        std::thread(
            lookUp, pending.host, std::to_string(pending.port), liveness_,
            [this, key](error_code error, Results results) { finished(key, error, results); })
            .detach();
    } catch (const std::system_error&) { // no thread to be had
        finished(key, asio::error::try_again, {});
    }
}

void LookupService::finished(const std::string& key, const error_code& error,
                             const Results& results) {
    --running_;
    if (auto found = pending_.find(key); found != pending_.end()) {
        for (const auto& weak : found->second.waiters) {
            auto waiter = weak.lock();
            if (!waiter)
                continue; // that caller gave up at its deadline
            waiter->done = true;
            waiter->error = error;
            waiter->results = results;
            waiter->wakeUp.cancel();
        }
        pending_.erase(found);
    }
    startQueued();
}

// A name whose callers have all given up meanwhile is dropped instead of looked up.
void LookupService::startQueued() {
    while (running_ < kMaxLookups && !queued_.empty()) {
        const std::string key = std::move(queued_.front());
        queued_.pop_front();
        auto found = pending_.find(key);
        if (found == pending_.end())
            continue;
        if (anyoneWaits(found->second))
            start(key);
        else
            pending_.erase(found);
    }
}

void LookupService::shutdown() {
    {
        std::lock_guard lock(liveness_->mutex);
        liveness_->alive = false;
        liveness_->executor = {};
    }
    pending_.clear();
    queued_.clear();
}

} // namespace

asio::awaitable<boost::system::result<Results>> LookUpName(const std::string& host,
                                                           unsigned short port) {
    // The system's resolver finds ".local" names only with an extra service on Linux, and
    // differently between Windows versions: they are asked on the local networks instead.
    if (IsMulticastName(host))
        co_return co_await LookUpMulticastName(host, port);
    co_return co_await LookupService::Of(co_await asio::this_coro::executor).LookUp(host, port);
}

} // namespace server

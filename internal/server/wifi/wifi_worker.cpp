#include "wifi_worker.hpp"

#include <boost/asio/post.hpp>

#include <mutex>
#include <thread>

namespace server {

/// What the worker threads and the io_context share; each thread holds it as long as it runs.
struct WorkerShared {
    /// Taken for a whole piece of work: the system's Wi-Fi state is used by one thread at a time.
    std::mutex calls;
    std::mutex mutex;
    /// The io_context's, until it shuts down.
    std::optional<asio::io_context::executor_type> executor;
};

namespace {

using Done = std::function<void(const WifiResult&)>;

void wake(const std::weak_ptr<WifiWorker::Waiter>& waiter, const WifiResult& result) {
    if (auto caller = waiter.lock()) {
        caller->result = result;
        caller->wakeUp.cancel();
    }
}

// Hands the result to the io_context while it is known alive.
void deliver(WorkerShared& shared, const WifiResult& result, Done done,
             std::weak_ptr<WifiWorker::Waiter> waiter) {
    std::lock_guard lock(shared.mutex);
    if (shared.executor)
        asio::post(*shared.executor, [result, done = std::move(done), waiter = std::move(waiter)] {
            if (done)
                done(result);
            wake(waiter, result);
        });
}

// Runs on a thread of its own.
void work(std::shared_ptr<WorkerShared> shared, std::function<WifiResult()> call, Done done,
          std::weak_ptr<WifiWorker::Waiter> waiter) {
    WifiResult result;
    {
        std::lock_guard turn(shared->calls);
        result = call();
    }
    deliver(*shared, result, std::move(done), std::move(waiter));
}

} // namespace

WifiWorker::WifiWorker(asio::execution_context& context)
    : ContextService(context), shared_(std::make_shared<WorkerShared>()) {
    shared_->executor = static_cast<asio::io_context&>(context).get_executor();
}

void WifiWorker::Start(std::function<WifiResult()> work, Done done) {
    start(std::move(work), std::move(done), {});
}

asio::awaitable<WifiResult> WifiWorker::Run(WifiResult (*work)(), Clock::duration bound) {
    auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    waiter->wakeUp.expires_after(bound);
    start(work, {}, waiter);
    co_await waiter->wakeUp.async_wait(kUseTuple);
    if (waiter->result)
        co_return *waiter->result;
    co_return WifiFailure{WifiFault::TimedOut, "the system did not answer in time"};
}

void WifiWorker::start(std::function<WifiResult()> call, Done done,
                       const std::shared_ptr<Waiter>& waiter) {
    try {
        std::thread(work, shared_, std::move(call), done, std::weak_ptr(waiter)).detach();
    } catch (const std::system_error&) {
        const WifiResult none = WifiFailure{WifiFault::Unavailable, "no thread for Wi-Fi calls"};
        asio::post(*shared_->executor,
                   [none, done = std::move(done), weak = std::weak_ptr(waiter)] {
                       done(none);
                       wake(weak, none);
                   });
    }
}

void WifiWorker::shutdown() {
    std::lock_guard lock(shared_->mutex);
    shared_->executor.reset();
}

} // namespace server

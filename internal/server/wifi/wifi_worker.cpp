#include "wifi_worker.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace server {

/// What the worker thread and the io_context share; the thread holds it as long as it runs.
struct WorkerShared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool started = false;
    bool stopping = false;
    /// The io_context's, until it shuts down.
    std::optional<asio::io_context::executor_type> executor;
};

namespace {

void wake(const std::weak_ptr<WifiWorker::Waiter>& waiter, const WifiResult& result) {
    if (auto caller = waiter.lock()) {
        caller->result = result;
        caller->wakeUp.cancel();
    }
}

void serve(std::shared_ptr<WorkerShared> shared) {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(shared->mutex);
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->jobs.empty(); });
            if (shared->stopping)
                return;
            job = std::move(shared->jobs.front());
            shared->jobs.pop_front();
        }
        job();
    }
}

// Runs on the worker thread: hands the result to the io_context while it is known alive.
void finish(const std::shared_ptr<WorkerShared>& shared, const WifiResult& result,
            std::function<void(const WifiResult&)> done, std::weak_ptr<WifiWorker::Waiter> waiter) {
    std::lock_guard lock(shared->mutex);
    if (!shared->executor)
        return;
    asio::post(*shared->executor, [result, done = std::move(done), waiter = std::move(waiter)] {
        done(result);
        wake(waiter, result);
    });
}

} // namespace

WifiWorker::WifiWorker(asio::execution_context& context)
    : ContextService(context), shared_(std::make_shared<WorkerShared>()),
      executor_(static_cast<asio::io_context&>(context).get_executor()) {}

void WifiWorker::Start(std::function<WifiResult()> work,
                       std::function<void(const WifiResult&)> done) {
    queue(std::move(work), std::move(done), {});
}

asio::awaitable<WifiResult> WifiWorker::Run(std::function<WifiResult()> work,
                                            std::function<void(const WifiResult&)> done,
                                            Clock::duration bound) {
    auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
    waiter->wakeUp.expires_after(bound);
    queue(std::move(work), std::move(done), waiter);
    co_await waiter->wakeUp.async_wait(kUseTuple);
    if (waiter->result)
        co_return *waiter->result;
    co_return WifiFailure{WifiFault::TimedOut, "the system did not answer in time"};
}

void WifiWorker::queue(std::function<WifiResult()> work,
                       std::function<void(const WifiResult&)> done,
                       const std::shared_ptr<Waiter>& waiter) {
    if (!startThread()) {
        const WifiResult none = WifiFailure{WifiFault::Unavailable, "no thread for Wi-Fi calls"};
        asio::post(executor_, [none, done = std::move(done), weak = std::weak_ptr(waiter)] {
            done(none);
            wake(weak, none);
        });
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->stopping)
            shared_->executor = executor_;
        shared_->jobs.push_back([shared = shared_, work = std::move(work), done = std::move(done),
                                 weak = std::weak_ptr(waiter)]() mutable {
            finish(shared, work(), std::move(done), std::move(weak));
        });
    }
    shared_->wake.notify_one();
}

bool WifiWorker::startThread() {
    std::lock_guard lock(shared_->mutex);
    if (shared_->started)
        return true;
    try {
        std::thread(serve, shared_).detach();
    } catch (const std::system_error&) {
        return false;
    }
    shared_->started = true;
    return true;
}

void WifiWorker::shutdown() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        shared_->executor.reset();
        shared_->jobs.clear();
    }
    shared_->wake.notify_all();
}

} // namespace server

#pragma once

#include <base/context_service.hpp>
#include <base/http_types.hpp>
#include <platform/wifi_join.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace server {

struct WorkerShared;

/// The one thread of an io_context on which the system's Wi-Fi calls run, since they block, some
/// for seconds and a hung one for ever. Jobs run one after another; the server's thread only
/// waits for their answers. At shutdown nothing waits for the thread: the process may end with
/// it still inside a system call.
class WifiWorker : public ContextService<WifiWorker> {
  public:
    explicit WifiWorker(asio::execution_context& context);

    /// Queues `work` for the worker thread; `done` gets its result on the io_context's thread
    /// (unless the io_context is shut down first).
    void Start(std::function<WifiResult()> work, std::function<void(const WifiResult&)> done);

    /// Runs `work` on the worker thread. `done` gets its result on the io_context's thread,
    /// whether or not anyone still waits; the caller gets it too, or TimedOut when `bound` passes
    /// first (the work then goes on, and `done` still comes).
    asio::awaitable<WifiResult> Run(std::function<WifiResult()> work,
                                    std::function<void(const WifiResult&)> done,
                                    Clock::duration bound);

    /// One caller waiting for its job; the job's completion fills it and wakes it.
    struct Waiter {
        explicit Waiter(const asio::any_io_executor& executor) : wakeUp(executor) {}
        asio::steady_timer wakeUp;
        std::optional<WifiResult> result;
    };

  private:
    void queue(std::function<WifiResult()> work, std::function<void(const WifiResult&)> done,
               const std::shared_ptr<Waiter>& waiter);
    bool startThread();
    void shutdown() override;

    std::shared_ptr<WorkerShared> shared_;
    asio::io_context::executor_type executor_;
};

} // namespace server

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

/// Where the system's Wi-Fi calls run, since they block, some for seconds and a hung one for
/// ever: on threads of their own, one call sequence at a time, while the server's thread only
/// waits for their answers. At shutdown nothing waits for those threads: the process may end with
/// one still inside a system call.
class WifiWorker : public ContextService<WifiWorker> {
  public:
    explicit WifiWorker(asio::execution_context& context);

    /// Starts `work` off the io_context's thread, after any work started before it has ended;
    /// `done` gets its result on the io_context's thread (unless the io_context has shut down).
    void Start(std::function<WifiResult()> work, std::function<void(const WifiResult&)> done);

    /// Runs `work` as Start does and waits for its result; TimedOut when `bound` passes first
    /// (the work then goes on, its result unseen).
    asio::awaitable<WifiResult> Run(WifiResult (*work)(), Clock::duration bound);

    /// One caller waiting for its work; the work's completion fills it and wakes it.
    struct Waiter {
        explicit Waiter(const asio::any_io_executor& executor) : wakeUp(executor) {}
        asio::steady_timer wakeUp;
        std::optional<WifiResult> result;
    };

  private:
    void start(std::function<WifiResult()> work, std::function<void(const WifiResult&)> done,
               const std::shared_ptr<Waiter>& waiter);
    void shutdown() override;

    std::shared_ptr<WorkerShared> shared_;
};

} // namespace server

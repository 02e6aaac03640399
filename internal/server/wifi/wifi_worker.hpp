#pragma once

#include <base/context_service.hpp>
#include <base/http_types.hpp>
#include <platform/wifi_join.hpp>

#include <functional>
#include <memory>

namespace server {

struct WorkerShared;

/// The one thread of an io_context on which the system's Wi-Fi calls run, since they block, some
/// for seconds and a hung one for ever. Jobs run one after another; the server's thread only
/// waits for their answers. At shutdown nothing waits for the thread: the process may end with
/// it still inside a system call.
class WifiWorker : public ContextService<WifiWorker> {
  public:
    explicit WifiWorker(asio::execution_context& context);

    /// Runs `work` on the worker thread. `done` gets its result on the io_context's thread,
    /// whether or not anyone still waits; the caller gets it too, or TimedOut when `bound` passes
    /// first (the work then goes on, and `done` still comes).
    asio::awaitable<WifiResult> Run(std::function<WifiResult()> work,
                                    std::function<void(const WifiResult&)> done,
                                    Clock::duration bound);

  private:
    bool startThread();
    void shutdown() override;

    std::shared_ptr<WorkerShared> shared_;
};

} // namespace server

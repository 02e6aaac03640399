#pragma once

#include "clock.hpp"
#include "http_types.hpp"

#include <boost/asio/steady_timer.hpp>

#include <functional>

namespace server {

/// A time limit over a run of operations, kept by a watchdog that runs beside them. When the
/// limit passes, the watchdog ends what waits (by closing its socket, say) and returns, which as
/// the other side of `||` also cancels the rest. Moving the limit later costs nothing: the
/// watchdog, when it wakes early, waits again for the limit as it then is.
class Deadline {
  public:
    /// A limit over the operations on `socket`, which the watchdog closes when it passes.
    explicit Deadline(tcp::socket& socket);
    /// A limit whose watchdog calls `onExpiry` when it passes.
    Deadline(const asio::any_io_executor& executor, std::function<void()> onExpiry);

    void ExpiresAt(Clock::time_point when);
    void ExpiresAfter(Clock::duration after) { ExpiresAt(Clock::now() + after); }

    /// True once the watchdog has found the limit passed: whatever failed after, it caused.
    bool Passed() const { return passed_; }

    /// Runs beside the work it limits, ended by its cancellation (as the other side of `||`)
    /// or by the limit passing.
    asio::awaitable<void> Watch();

    /// Runs `work` within the limit as it is now, which must not move meanwhile: the limit
    /// passing ends what waits and stops `work`; the end of `work` stops the watch. What Watch
    /// does beside `work` under `||`, without a coroutine for the watch.
    asio::awaitable<void> Guard(asio::awaitable<void> work);

  private:
    struct GuardEnd;

    std::function<void()> onExpiry_;
    asio::steady_timer timer_;
    Clock::time_point when_ = Clock::time_point::max();
    bool passed_ = false;
};

} // namespace server

#pragma once

#include "http_types.hpp"

#include <boost/asio/steady_timer.hpp>

#include <chrono>

namespace server {

/// A time limit over a run of operations on one socket, kept by a watchdog that closes the
/// socket when it passes, which ends the operation waiting on it. Moving the limit later
/// costs nothing: the watchdog, when it wakes early, waits again for the limit as it then is.
class Deadline {
  public:
    using Clock = std::chrono::steady_clock;

    explicit Deadline(tcp::socket& socket);

    void ExpiresAt(Clock::time_point when);
    void ExpiresAfter(Clock::duration after) { ExpiresAt(Clock::now() + after); }

    /// Runs beside the socket's work, ended by its cancellation (as the other side of `||`)
    /// or by closing the socket when the limit passes.
    asio::awaitable<void> Watch();

  private:
    tcp::socket& socket_;
    asio::steady_timer timer_;
    Clock::time_point when_ = Clock::time_point::max();
};

} // namespace server

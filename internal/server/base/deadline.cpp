#include "deadline.hpp"

namespace server {

Deadline::Deadline(tcp::socket& socket)
    : Deadline(socket.get_executor(), [&socket] {
          error_code ignored;
          socket.close(ignored);
      }) {}

Deadline::Deadline(const asio::any_io_executor& executor, std::function<void()> onExpiry)
    : onExpiry_(std::move(onExpiry)), timer_(executor) {}

// The timer is left armed for the earliest limit since the watchdog last woke; it is only
// re-armed when a limit comes before that.
void Deadline::ExpiresAt(Clock::time_point when) {
    when_ = when;
    if (when < timer_.expiry())
        timer_.expires_at(when); // wakes the watchdog, which then waits for the new limit
}

asio::awaitable<void> Deadline::Watch() {
    for (;;) {
        timer_.expires_at(when_);
        co_await timer_.async_wait(kUseTuple);
        auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none)
            co_return;
        if (Clock::now() >= when_) {
            passed_ = true;
            onExpiry_();
            co_return;
        }
    }
}

} // namespace server

#include "deadline.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>

namespace server {

// When the work ends, the watch stops; when the wait for the limit ends with it passed, the
// watchdog does what it does at the limit and the work stops. A wait stopped by the group ends
// nothing more.
struct Deadline::GuardEnd {
    Deadline* deadline;

    asio::cancellation_type_t operator()(const std::exception_ptr&) const {
        return asio::cancellation_type::all;
    }
    asio::cancellation_type_t operator()(const error_code& waitError) const {
        if (waitError)
            return asio::cancellation_type::none;
        deadline->passed_ = true;
        deadline->onExpiry_();
        return asio::cancellation_type::all;
    }
};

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

asio::awaitable<void> Deadline::Guard(asio::awaitable<void> work) {
    auto executor = co_await asio::this_coro::executor;
    timer_.expires_at(when_);
    auto [order, thrown, waitError] = co_await asio::experimental::make_parallel_group(
                                          asio::co_spawn(executor, std::move(work), asio::deferred),
                                          timer_.async_wait(asio::deferred))
                                          .async_wait(GuardEnd{this}, asio::use_awaitable);
    if (thrown)
        std::rethrow_exception(thrown);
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

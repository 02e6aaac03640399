// The watchdog that keeps a run of operations to its time limit.
#include <base/deadline.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace {

using namespace server;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

// Work that waits far longer than any limit here, unless cancelled.
asio::awaitable<void> waitLong() {
    // The one-hour wait has to be ended by the deadline's cancellation; a 50 ms limit that did not
    // cancel it would leave the case running until run_for gives up.
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    co_await timer.async_wait(kUseTuple);
}

asio::awaitable<void> returnAtOnce() {
    co_return;
}

// Each case pairs the work raced against the watchdog with whether the limit should be reported as
// passed.
struct Case {
    const char* name;
    asio::awaitable<void> (*work)();
    bool expired;
};

TEST(Deadline, EndsTheWorkWhenItPassesAndOnlyThen) {
    const Case cases[] = {{"work that outlasts the limit", waitLong, true},
                          {"work that ends first", returnAtOnce, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asio::io_context context;
        int expiries = 0;
        Deadline deadline(context.get_executor(), [&expiries] { ++expiries; });
        deadline.ExpiresAfter(50ms);
        bool finished = false;
        asio::co_spawn(
            context,
            [&]() -> asio::awaitable<void> {
                // The awaitable `||` finishes when the first of the two ends and cancels the
                // other, so `finished` is set whichever side wins.
                co_await (c.work() || deadline.Watch());
                finished = true;
            },
            asio::detached);
        // The 30 s bound only stops a hung case; either branch is expected to end within about 50
        // ms.
        context.run_for(30s);
        EXPECT_TRUE(finished);
        EXPECT_EQ(deadline.Passed(), c.expired);
        // Expiry calls the callback once when the limit passes, and never when the work ends
        // first.
        EXPECT_EQ(expiries, c.expired ? 1 : 0);
    }
}

// The watchdog starts against a one-hour limit, and a later `ExpiresAfter(10ms)` must re-arm it;
// otherwise nothing expires within the 30 s run.
TEST(Deadline, AnEarlierLimitWakesTheWatchdog) {
    asio::io_context context;
    bool expired = false;
    Deadline deadline(context.get_executor(), [&expired] { expired = true; });
    deadline.ExpiresAfter(1h);
    asio::co_spawn(context, deadline.Watch(), asio::detached);
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
            deadline.ExpiresAfter(10ms);
            co_return;
        },
        asio::detached);
    context.run_for(30s);
    EXPECT_TRUE(expired);
    EXPECT_TRUE(deadline.Passed());
}

} // namespace

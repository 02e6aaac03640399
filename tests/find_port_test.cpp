/*
 * Tests FindPort on both loopback addresses. One test checks that a free preferred port comes back
 * unchanged and is released again. The other holds the preferred port on each loopback address in
 * turn and expects a different, non-zero port that both addresses can bind.
 */
#include <http/listener.hpp>
#include <runner/find_port.hpp>

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace {

using namespace server;

// A port the system just gave out, free again.
unsigned short freshPort(asio::io_context& context) {
    // Port 0 lets the system pick; the acceptor closes on return, leaving the port free.
    tcp::acceptor acceptor(context, tcp::endpoint(kLoopbackAddresses[0], 0));
    return acceptor.local_endpoint().port();
}

bool canListen(asio::io_context& context, const asio::ip::address& address, unsigned short port) {
    tcp::acceptor acceptor(context);
    error_code error = OpenListener(acceptor, tcp::endpoint(address, port));
    // An unavailable v6 address counts as listenable, so machines without IPv6 loopback do not
    // fail the check.
    return !error || (address.is_v6() && IsAddressUnavailable(error));
}

TEST(FindPort, ReturnsThePreferredPortWhenFree) {
    asio::io_context context;
    unsigned short preferred = freshPort(context);
    auto port = FindPort(context, preferred);
    ASSERT_TRUE(port) << port.error().message();
    EXPECT_EQ(*port, preferred);
    // The probe is closed again: the port can be bound at once.
    EXPECT_TRUE(canListen(context, kLoopbackAddresses[0], preferred));
}

TEST(FindPort, FallsBackWhenThePreferredPortIsHeldOnEitherLoopbackAddress) {
    for (const auto& address : kLoopbackAddresses) {
        SCOPED_TRACE(address.to_string());
        asio::io_context context;
        tcp::acceptor holder(context);
        error_code held = OpenListener(holder, tcp::endpoint(address, 0));
        // GTEST_SKIP ends the whole test, including any addresses not yet tried, when IPv6
        // loopback cannot be bound.
        if (held && address.is_v6())
            GTEST_SKIP() << "no IPv6 loopback here";
        ASSERT_FALSE(held);
        unsigned short preferred = holder.local_endpoint().port();

        auto port = FindPort(context, preferred);
        ASSERT_TRUE(port) << port.error().message();
        EXPECT_NE(*port, 0);
        EXPECT_NE(*port, preferred);
        for (const auto& each : kLoopbackAddresses)
            EXPECT_TRUE(canListen(context, each, *port));
    }
}

} // namespace

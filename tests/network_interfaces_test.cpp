// The computer's own addresses, as the system lists them wherever this test runs.
#include <platform/network_interfaces.hpp>

#include <gtest/gtest.h>

namespace {

TEST(NetworkInterfaces, ListsNoLoopbackAndValidPrefixes) {
    auto addresses = server::ListInterfaceAddresses();
    ASSERT_TRUE(addresses) << addresses.error().message();
    for (const auto& entry : *addresses) {
        SCOPED_TRACE(entry.Address.to_string() + " on " + entry.Interface);
        EXPECT_FALSE(entry.Address.is_loopback());
        EXPECT_FALSE(entry.Address.is_unspecified());
        EXPECT_LE(entry.Prefix, 32u);
    }
}

TEST(NetworkInterfaces, ReadsTheSameTwiceWhenNothingChanged) {
    auto first = server::ListInterfaceAddresses();
    auto second = server::ListInterfaceAddresses();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
}

} // namespace

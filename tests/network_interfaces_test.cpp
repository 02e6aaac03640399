// The computer's own addresses, as the system lists them wherever this test runs, and its
// neighbour table.
#include <platform/neighbours.hpp>
#include <platform/network_interfaces.hpp>

#include <gtest/gtest.h>

namespace {

TEST(NetworkInterfaces, ListsNoLoopbackAndValidPrefixes) {
    auto addresses = server::ListInterfaceAddresses();
    // Stops the test with the error's message when the listing fails, so the loop below never
    // reads through an empty result.
    ASSERT_TRUE(addresses) << addresses.error().message();
    for (const auto& entry : *addresses) {
        SCOPED_TRACE(entry.Address.to_string() + " on " + entry.Interface);
        // Each entry must be an address other hosts could reach, with a prefix length no longer
        // than the 32 bits of an IPv4 address.
        EXPECT_FALSE(entry.Address.is_loopback());
        EXPECT_FALSE(entry.Address.is_unspecified());
        EXPECT_LE(entry.Prefix, 32u);
    }
}

TEST(NetworkInterfaces, ReadsTheSameTwiceWhenNothingChanged) {
    auto first = server::ListInterfaceAddresses();
    auto second = server::ListInterfaceAddresses();
    ASSERT_TRUE(first && second);
    // Two reads in a row must compare equal, entry by entry, as long as the system's addresses did
    // not change between the calls.
    EXPECT_EQ(*first, *second);
}

TEST(NetworkInterfaces, AnAddressIsOnANetworkWithinThePrefixOfOneOfItsAddresses) {
    using boost::asio::ip::make_address_v4;
    const std::vector<server::InterfaceAddress> networks = {
        {make_address_v4("198.51.100.10"), 24, "home"},
        {make_address_v4("192.0.2.2"), 32, "point to point"},
        {make_address_v4("203.0.113.130"), 25, "upper half"},
    };
    const struct {
        const char* address;
        bool on;
    } cases[] = {
        {"198.51.100.71", true},  {"198.51.100.0", true},   {"198.51.100.255", true},
        {"198.51.101.71", false}, {"198.51.99.255", false}, {"192.0.2.2", true},
        {"192.0.2.1", false},     {"203.0.113.200", true},  {"203.0.113.127", false},
        {"127.0.0.1", false},     {"0.0.0.0", false},       {"255.255.255.255", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(server::IsOnNetworks(make_address_v4(c.address), networks), c.on);
    }
    // An empty list of networks holds no address at all.
    EXPECT_FALSE(server::IsOnNetworks(make_address_v4("198.51.100.71"), {}));
    // A prefix of 0 holds every address, as the system would route it.
    EXPECT_TRUE(server::IsOnNetworks(make_address_v4("203.0.113.5"),
                                     {{make_address_v4("192.0.2.2"), 0, "everything"}}));
}

TEST(Neighbours, TheTableCanBeReadAndHoldsNoLinkAddressForLoopback) {
    auto found = server::FindNeighbour(boost::asio::ip::make_address_v4("127.0.0.1"));
    // A read that finds no entry still succeeds: the outer result reports a failure to read the
    // table, and the inner optional reports whether an entry exists.
    ASSERT_TRUE(found) << found.error().message();
    EXPECT_FALSE(found->has_value());
}

} // namespace

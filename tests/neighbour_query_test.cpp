// What "/api/neighbour" reads from its request target: one IPv4 address or one name under
// ".local", and in words what is wrong with anything else.
#include <computer/neighbour_query.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using boost::asio::ip::address_v4;
using boost::asio::ip::make_address_v4;
using server::NeighbourQuery;

// A name of 253 characters, the most a host name can have (255 bytes in DNS wire form).
std::string longestName() {
    // 63 + 1 + 63 + 1 + 63 + 1 + 55 + 6 = 253, each of the first three labels at the 63 most a
    // label may hold.
    return std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(55, 'd') + ".local";
}

TEST(NeighbourQuery, ReadsOneIPv4AddressOrOneLocalName) {
    const struct {
        std::string target;
        NeighbourQuery query;
    } cases[] = {
        {"/api/neighbour?address=198.51.100.71", make_address_v4("198.51.100.71")},
        {"/api/neighbour?address=0.0.0.0", make_address_v4("0.0.0.0")},
        {"/api/neighbour?address=255.255.255.255", make_address_v4("255.255.255.255")},
        {"/api/neighbour?other=1&address=192.0.2.1&x", make_address_v4("192.0.2.1")},
        {"/api/neighbour?address=%31%39%32.0.2.1", make_address_v4("192.0.2.1")},
        {"http://localhost/api/neighbour?address=192.0.2.1", make_address_v4("192.0.2.1")},
        {"/api/neighbour?address=torvik-ats-a1b2c3.local", std::string("torvik-ats-a1b2c3.local")},
        {"/api/neighbour?address=TORVIK-ATS-A1B2C3.LOCAL.",
         std::string("TORVIK-ATS-A1B2C3.LOCAL.")},
        {"/api/neighbour?address=a.b.local", std::string("a.b.local")},
        {"/api/neighbour?address=" + std::string(63, 'a') + ".local",
         std::string(63, 'a') + ".local"},
        {"/api/neighbour?address=" + longestName() + ".", longestName() + "."},
    };
    // A name is kept as given, case and trailing dot included; percent escapes are decoded before
    // the value is judged, other parameters and a key without a value are passed over, and an
    // absolute target is read by its query alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        auto query = server::ReadNeighbourQuery(c.target);
        ASSERT_TRUE(query) << query.error();
        EXPECT_EQ(*query, c.query);
    }
}

TEST(NeighbourQuery, NamesWhatIsWrongWithAnyOtherValue) {
    const std::string longest = longestName();
    ASSERT_EQ(longest.size(), 253u);
    const struct {
        std::string target;
        std::string error;
    } cases[] = {
        {"/api/neighbour", "missing"},
        {"/api/neighbour?", "missing"},
        {"/api/neighbour?Address=192.0.2.1", "missing"},
        {"/api/neighbour?address=192.0.2.1&address=192.0.2.1", "given more than once"},
        {"/api/neighbour?address=1.1.1.1&address=", "given more than once"},
        {"/api/neighbour?address", "empty"},
        {"/api/neighbour?address=", "empty"},
        {"/api/neighbour?address=" + std::string(255, 'a'),
         "longer than 253 characters, more than a host name can have"},
        {"/api/neighbour?address=" + longest + "x", "longer than 253 characters"},
        {"/api/neighbour?address=" + longest + "..", "longer than 253 characters"},
        {"/api/neighbour?address=a%0D%0Ab.local", "the byte 0x0D is in no IPv4 address"},
        {"/api/neighbour?address=a%00.local", "the byte 0x00 is in no IPv4 address"},
        {"/api/neighbour?address=%C3%28.local", "the byte 0xC3 is in no IPv4 address"},
        {"/api/neighbour?address=a+b.local", "the byte 0x20 is in no IPv4 address"},
        {"/api/neighbour?address=198.51.100.71:80", "':' is in no IPv4 address"},
        {"/api/neighbour?address=%5B::1%5D", "'[' is in no IPv4 address"},
        {"/api/neighbour?address=[::1]", "not a valid request target"},
        {"/api/neighbour?address=a.local/x", "'/' is in no IPv4 address"},
        {"/api/neighbour?address=a_b.local", "'_' is in no IPv4 address"},
        {"/api/neighbour?address=1.2.3", "not an IPv4 address in dotted form"},
        {"/api/neighbour?address=256.1.1.1", "not an IPv4 address in dotted form"},
        {"/api/neighbour?address=01.2.3.4", "not an IPv4 address in dotted form"},
        {"/api/neighbour?address=1.2.3.4.", "not an IPv4 address in dotted form"},
        {"/api/neighbour?address=example.com", "neither an IPv4 address"},
        {"/api/neighbour?address=.local", "neither an IPv4 address"},
        {"/api/neighbour?address=local", "neither an IPv4 address"},
        {"/api/neighbour?address=a..local", "a name with an empty part"},
        {"/api/neighbour?address=." + std::string("local"), "neither an IPv4 address"},
        {"/api/neighbour?address=" + std::string(64, 'a') + ".local", "a name with an empty part"},
    };
    // The target is cut to 80 characters in the trace, since some are over 250 long; errors are
    // matched by their start, so the messages may go on to say more. A "+" decodes to a space
    // (0x20), and an empty second value still counts as a second one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.substr(0, 80));
        auto query = server::ReadNeighbourQuery(c.target);
        ASSERT_FALSE(query);
        EXPECT_TRUE(query.error().starts_with(c.error)) << query.error();
    }
}

} // namespace

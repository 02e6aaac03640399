// The unit address of a call read once and checked whole, against the table the page's own
// address check is tested with.
#include <exchange/unit_address.hpp>

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace json = boost::json;

// Reads the shared table's "cases" array; at() throws when the file lacks it, failing the test
// instead of passing it with no rows.
json::array addressCases() {
    std::ifstream file(TORVIK_ADDRESS_CASES);
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(text.str()).at("cases").as_array();
}

TEST(ParseUnitAddress, JudgesEveryAddressOfTheSharedTableAsThePageDoes) {
    const json::array cases = addressCases();
    // A floor on the row count, so a truncated or emptied table cannot pass.
    ASSERT_GT(cases.size(), 40u);
    for (const auto& row : cases) {
        const std::string ip(row.at("ip").as_string());
        SCOPED_TRACE(ip.substr(0, 60));
        auto address = server::ParseUnitAddress(ip);
        // On a mismatch the message shows either the parsed host or the refusal's text.
        ASSERT_EQ(address.has_value(), row.at("valid").as_bool())
            << (address ? address->Host : address.error());
        if (!address) {
            // A refusal's text must begin with the row's error and may add detail after it.
            EXPECT_TRUE(address.error().starts_with(row.at("error").as_string()))
                << address.error();
        }
    }
}

TEST(ParseUnitAddress, ReadsHostPortAndHostHeaderOnce) {
    const struct {
        std::string ip;
        std::string host;
        unsigned short port;
        std::string hostHeader;
        bool literal;
    } cases[] = {
        {"192.168.33.1", "192.168.33.1", 80, "192.168.33.1", true},
        {"192.168.33.1:", "192.168.33.1", 80, "192.168.33.1", true},
        {"192.168.33.1:8080", "192.168.33.1", 8080, "192.168.33.1:8080", true},
        {"192.168.33.1:080", "192.168.33.1", 80, "192.168.33.1:80", true},
        {"[::1]:65535", "[::1]", 65535, "[::1]:65535", true},
        {"torvik-ats-a1b2c3.local", "torvik-ats-a1b2c3.local", 80, "torvik-ats-a1b2c3.local",
         false},
        {"256.1.1.1", "256.1.1.1", 80, "256.1.1.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        auto address = server::ParseUnitAddress(c.ip);
        ASSERT_TRUE(address) << address.error();
        // Written keeps the input exactly as given, zeros and trailing colon included.
        EXPECT_EQ(address->Written, c.ip);
        EXPECT_EQ(address->Host, c.host);
        EXPECT_EQ(address->Port, c.port);
        EXPECT_EQ(address->HostHeader, c.hostHeader);
        EXPECT_EQ(address->Literal.has_value(), c.literal);
    }
}

} // namespace

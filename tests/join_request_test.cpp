// What "/api/wifi/join" takes from its body: a passphrase and nothing else, the network's name
// being fixed.
#include <wifi/join_request.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using server::JoinRequestFault;
using server::ReadJoinRequest;

TEST(JoinRequest, TakesOnlyAPasswordThatAWiFiNetworkTakes) {
    const struct {
        std::string body;
        std::string passphrase; // when taken
        JoinRequestFault fault; // when refused
        bool taken;
    } cases[] = {
        {R"({"password":"sw0rdfish"})", "sw0rdfish", {}, true},
        {R"( {"password" : "a\"b<c>d&e'f"} )", "a\"b<c>d&e'f", {}, true},
        {R"({"password":"\u0073w0rdfish"})", "sw0rdfish", {}, true},
        {R"({"password":")" + std::string(63, 'p') + "\"}", std::string(63, 'p'), {}, true},
        {R"({"password":")" + std::string(64, 'c') + "\"}", std::string(64, 'c'), {}, true},
        {R"({"password":")" + std::string(64, 'p') + "\"}", "", JoinRequestFault::InvalidPassword,
         false},
        {R"({"password":")" + std::string(65, 'c') + "\"}", "", JoinRequestFault::InvalidPassword,
         false},
        {R"({"password":"1234567"})", "", JoinRequestFault::InvalidPassword, false},
        {R"({"password":"caf\u00e9-password"})", "", JoinRequestFault::InvalidPassword, false},
        {R"({"password":"nul\u0000-password"})", "", JoinRequestFault::InvalidPassword, false},
        {R"({"password":"sw0rdfish","ssid":"HOME"})", "", JoinRequestFault::UnexpectedField, false},
        {R"({"ssid":"HOME","password":"sw0rdfish"})", "", JoinRequestFault::UnexpectedField, false},
        {R"({"password":"sw0rdfish","network":"TORVIK-ATS"})", "",
         JoinRequestFault::UnexpectedField, false},
        {R"({"Password":"sw0rdfish"})", "", JoinRequestFault::UnexpectedField, false},
        {R"({"password":12345678})", "", JoinRequestFault::BadRequest, false},
        {R"({"password":null})", "", JoinRequestFault::BadRequest, false},
        {R"({})", "", JoinRequestFault::BadRequest, false},
        {R"(["sw0rdfish"])", "", JoinRequestFault::BadRequest, false},
        {R"("sw0rdfish")", "", JoinRequestFault::BadRequest, false},
        {"", "", JoinRequestFault::BadRequest, false},
        {R"({"password":"sw0rdfish")", "", JoinRequestFault::BadRequest, false},
        {"{\"password\":\"sw0rd\xFF"
         "fish\"}",
         "", JoinRequestFault::BadRequest, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 100));
        auto read = ReadJoinRequest(c.body);
        // ASSERT stops the test before read is dereferenced, or before error() is called on a
        // result that holds a value.
        ASSERT_EQ(read.has_value(), c.taken);
        if (c.taken)
            EXPECT_EQ(*read, c.passphrase);
        else
            EXPECT_EQ(read.error(), c.fault);
    }
}

} // namespace

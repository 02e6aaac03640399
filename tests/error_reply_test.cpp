// The JSON error every refusal of the program is written as.
#include <json/error_reply.hpp>

#include <gtest/gtest.h>

namespace {

TEST(JSONError, WritesOneMemberAndALineFeed) {
    auto reply = server::JSONError(server::http::status::bad_gateway, "Cannot reach <x> & \"y\"");
    EXPECT_EQ(reply.result_int(), 502);
    EXPECT_EQ(reply[server::http::field::content_type], "application/json");
    EXPECT_EQ(reply.body().View(),
              "{\"error\":\"Cannot reach \\u003cx\\u003e \\u0026 \\\"y\\\"\"}\n");
}

} // namespace

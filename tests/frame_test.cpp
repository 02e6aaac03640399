/*
 * Tests the exact text SerializeFrame writes for an RPC frame with id 1. Params are left out when
 * absent or null, object keys are sorted at every depth, and numbers are written as the shortest
 * double that reads back the same. Markup characters, control characters and line separators are
 * escaped, and the output parses back to the same value.
 */
#include <relay/frame.hpp>

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

namespace {

// Only the method is set, so the id comes from the frame's default; a null pointer leaves Params
// unset, unlike the JSON text "null".
std::string frameWith(const char* paramsJSON) {
    server::ShellyRPCFrame frame;
    frame.Method = "WiFi.SetConfig";
    if (paramsJSON)
        frame.Params = boost::json::parse(paramsJSON);
    return server::SerializeFrame(frame);
}

TEST(SerializeFrame, WritesIdMethodAndParamsUnlessAbsentOrNull) {
    EXPECT_EQ(frameWith(nullptr), R"({"id":1,"method":"WiFi.SetConfig"})");
    EXPECT_EQ(frameWith("null"), R"({"id":1,"method":"WiFi.SetConfig"})");
    EXPECT_EQ(frameWith("{}"), R"({"id":1,"method":"WiFi.SetConfig","params":{}})");
    EXPECT_EQ(frameWith("[]"), R"({"id":1,"method":"WiFi.SetConfig","params":[]})");
    EXPECT_EQ(frameWith("false"), R"({"id":1,"method":"WiFi.SetConfig","params":false})");
}

// Keys are ordered by byte value, so "B" sorts before "a"; arrays keep their element order while
// the objects inside them are sorted.
TEST(SerializeFrame, SortsObjectMembersAtEveryDepth) {
    EXPECT_EQ(
        frameWith(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"B":true,"a":null}})"),
        R"({"id":1,"method":"WiFi.SetConfig","params":{"a":{"B":true,"a":null,"z":[{"x":2,"y":1}]},"b":1}})");
}

// Integers become doubles: 9007199254740993, one past 2^53, comes out as 9007199254740992, and a
// 20-digit integer keeps 17 significant digits. Exponent form starts at 1e21 and below 1e-6, as
// the cases 1e20 and 0.0000001 show.
TEST(SerializeFrame, WritesNumbersAsShortestDoubles) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"1.0", "1"},
        {"0", "0"},
        {"-0.0", "-0"},
        {"-12", "-12"},
        {"1.5", "1.5"},
        {"0.1", "0.1"},
        {"1e21", "1e+21"},
        {"1e20", "100000000000000000000"},
        {"123456789e13", "1.23456789e+21"},
        {"0.000001", "0.000001"},
        {"0.0000001", "1e-7"},
        {"1.5e-7", "1.5e-7"},
        {"12345678901234567890", "12345678901234567000"},
        {"9007199254740993", "9007199254740992"},
        {"-1e-300", "-1e-300"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"5e-324", "5e-324"},
        {"3.14159", "3.14159"},
        {"123.456e3", "123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Each number is wrapped in an array so that params is present and only the number's form
        // varies.
        std::string params = std::string("[") + c.in + "]";
        EXPECT_EQ(frameWith(params.c_str()),
                  std::string(R"({"id":1,"method":"WiFi.SetConfig","params":[)") + c.out + "]}");
    }
}

TEST(SerializeFrame, EscapesMarkupControlsAndLineSeparatorsPassingOtherUTF8) {
    EXPECT_EQ(frameWith(R"({"<k>":"a<b>&c \"q\" \\ \n\r\t\u0001\u001f é 漢 😀 \u2028\u2029"})"),
              "{\"id\":1,\"method\":\"WiFi.SetConfig\",\"params\":{\"\\u003ck\\u003e\":"
              "\"a\\u003cb\\u003e\\u0026c \\\"q\\\" \\\\ \\n\\r\\t\\u0001\\u001f é 漢 😀 "
              "\\u2028\\u2029\"}}");
}

TEST(SerializeFrame, OutputReadsBackAsTheSameValue) {
    const char* input =
        R"({"config":{"sta":{"ssid":"Home <5G>","pass":"p&ss","enable":true}},"n":[1,2.5,-3e-9]})";
    // The id is given explicitly here, and the checks compare parsed values rather than text, so
    // key order and number form do not matter.
    server::ShellyRPCFrame frame{1, "WiFi.SetConfig", boost::json::parse(input)};
    auto back = boost::json::parse(server::SerializeFrame(frame));
    EXPECT_EQ(back.at("params"), boost::json::parse(input));
    EXPECT_EQ(back.at("method"), "WiFi.SetConfig");
    EXPECT_EQ(back.at("id"), 1);
}

} // namespace

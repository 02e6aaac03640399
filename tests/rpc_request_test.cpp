/*
 * Checks DecodeRPCRequest, which turns a request body into an RPCRequest or into a fault message.
 * The decodeInto helper flattens that result into one string, so each test compares a single
 * value: "" for success, or the message. The cases cover member mapping, case-insensitive names,
 * trailing text, nulls, the exact wording of each fault, malformed input, how numbers are rounded
 * and how deep nesting is handled.
 */
#include <relay/rpc_request.hpp>

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using server::RPCRequest;

// The decoder's fault, or "" when it decoded `body` into `call`.
std::string decodeInto(std::string_view body, RPCRequest& call) {
    auto decoded = server::DecodeRPCRequest(body);
    if (!decoded)
        return decoded.error();
    // `call` is overwritten only on success, so after a fault it keeps whatever it held before.
    call = std::move(*decoded);
    return "";
}

// The unknown "extra" member is skipped without a fault. Params keeps its nested object whole and
// is compared as a JSON value.
TEST(DecodeRPCRequest, ReadsEveryMember) {
    RPCRequest call;
    ASSERT_EQ(decodeInto(R"({"ip":"192.168.33.1","method":"WiFi.SetConfig",
        "params":{"config":{}},"auth_user":"admin","auth_pass":"s3cret","extra":[1]})",
                         call),
              "");
    EXPECT_EQ(call.IP, "192.168.33.1");
    EXPECT_EQ(call.Method, "WiFi.SetConfig");
    EXPECT_EQ(call.Params, boost::json::parse(R"({"config":{}})"));
    EXPECT_EQ(call.AuthUser, "admin");
    EXPECT_EQ(call.AuthPass, "s3cret");
}

TEST(DecodeRPCRequest, MatchesNamesRegardlessOfCasePreferringExactMatch) {
    RPCRequest call;
    ASSERT_EQ(
        decodeInto(R"({"IP":"a","Method":"m","PARAMS":[1],"Auth_User":"u","AUTH_PASS":"p"})", call),
        "");
    EXPECT_EQ(call.IP, "a");
    EXPECT_EQ(call.Method, "m");
    EXPECT_EQ(call.Params, boost::json::parse("[1]"));
    EXPECT_EQ(call.AuthUser, "u");
    EXPECT_EQ(call.AuthPass, "p");

    // The exact spelling "ip" wins even though it is neither the first nor the last of the three
    // case variants.
    RPCRequest both;
    ASSERT_EQ(decodeInto(R"({"IP":"wrong","ip":"right","Ip":"wrong too","method":"m"})", both), "");
    EXPECT_EQ(both.IP, "right");
}

// Text after the first complete value is ignored, even when it is not JSON.
TEST(DecodeRPCRequest, ReadsOnlyTheFirstValue) {
    RPCRequest call;
    EXPECT_EQ(decodeInto(R"({"ip":"a","method":"m"} trailing {"ip":"b"} garbage)", call), "");
    EXPECT_EQ(call.IP, "a");
}

// A null string member leaves its field empty, and a null params stays null. A body that is just
// "null" decodes without a fault.
TEST(DecodeRPCRequest, NullLeavesFieldsEmpty) {
    RPCRequest call;
    EXPECT_EQ(decodeInto(R"({"ip":null,"method":"m","params":null,"auth_pass":null})", call), "");
    EXPECT_EQ(call.IP, "");
    EXPECT_TRUE(call.Params.is_null());
    RPCRequest whole;
    EXPECT_EQ(decodeInto("null", whole), "");
    EXPECT_EQ(whole.IP, "");
}

// An empty or whitespace-only body reports "EOF", which is a different message from a value cut
// off partway. For 1e400 the offset 38 is the index of the "]" just past the number's last digit.
TEST(DecodeRPCRequest, DescribesEachFault) {
    const struct {
        std::string body;
        std::string fault;
    } cases[] = {
        {"", "EOF"},
        {"   \n", "EOF"},
        {"{\"ip\":", "unexpected end of JSON input"},
        {"{\"ip\":\"abc", "unexpected end of JSON input"},
        {"[1,2]", "expected an object, got an array"},
        {"\"text\"", "expected an object, got a string"},
        {"42", "expected an object, got a number"},
        {R"({"ip":5,"method":"m"})", "member \"ip\" must be a string, not a number"},
        {R"({"ip":"a","method":["m"]})", "member \"method\" must be a string, not an array"},
        {R"({"ip":"a","method":"m","params":[1e400]})", "number out of range at offset 38"},
        {R"({"ip":"a","method":"m","auth_pass":true})",
         "member \"auth_pass\" must be a string, not a boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        RPCRequest call;
        EXPECT_EQ(decodeInto(c.body, call), c.fault);
    }
}

// Each body breaks the JSON grammar in a different way. The last one also holds a byte that is not
// valid UTF-8.
TEST(DecodeRPCRequest, RefusesTextThatIsNotJSON) {
    for (const char* body : {"hello", "{ip:1}", "{\"ip\":\"a\",}", "\x01", "{\"ip\":\"\xff\"}"}) {
        SCOPED_TRACE(body);
        RPCRequest call;
        std::string fault = decodeInto(body, call);
        EXPECT_FALSE(fault.empty());
        EXPECT_NE(fault, "EOF");
    }
}

TEST(DecodeRPCRequest, ReadsEachNumberAsTheNearestDouble) {
    // Boost.JSON's own reading puts these one unit in the last place off.
    for (const char* number :
         {"1.035678901234567890", "0.1234567890123456789", "123456789012345678901234",
          "2.2250738585072011e-308", "9007199254740993.0", "1e23"}) {
        SCOPED_TRACE(number);
        RPCRequest call;
        ASSERT_EQ(
            decodeInto(std::string(R"({"ip":"a","method":"m","params":[)") + number + "]}", call),
            "");
        // strtod gives the correctly rounded double. For example, 9007199254740993 is 2^53+1,
        // which lies halfway between two doubles, so it must round to the even one, 2^53.
        EXPECT_EQ(call.Params.at(0).to_number<double>(), std::strtod(number, nullptr));
    }
}

TEST(DecodeRPCRequest, RefusesDeepNestingWithoutOverflowingTheStack) {
    // 100000 unclosed brackets must come back as a fault rather than overflowing the stack. The
    // balanced 100-deep body must still decode, so the depth limit lies somewhere between the two.
    std::string deep(100000, '[');
    std::string body = R"({"ip":"a","method":"m","params":)" + deep;
    RPCRequest call;
    EXPECT_FALSE(decodeInto(body, call).empty());

    std::string fine =
        R"({"ip":"a","method":"m","params":)" + std::string(100, '[') + std::string(100, ']') + "}";
    EXPECT_EQ(decodeInto(fine, call), "");
}

} // namespace

// The relay through the real program to the fake unit, both on loopback.
#include <fixtures.hpp>
#include <raw_connection.hpp>

#include <boost/json.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace testing_support;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

class Relay : public ProgramAndUnit {
  protected:
    void SetUp() override {
        ASSERT_NE(port(), 0);
        unit().Configure("{}");
        unit().TakeLog();
    }

    /// A call body for the fake unit with `extra` members appended.
    static std::string call(const std::string& method, const std::string& extra = "") {
        return CallBody(unit().Address(), method, extra);
    }
    static std::string withPassword(const std::string& method, const std::string& password) {
        return call(method, R"("auth_user":"admin","auth_pass":")" + password + "\"");
    }
    static json::value errorOf(const Reply& reply) { return json::parse(reply.body).at("error"); }
};

TEST_F(Relay, RefusesBadCallsWithJSONErrors) {
    const struct {
        std::string body;
        int status;
        std::string error;
    } cases[] = {
        {"", 400, "Invalid JSON: EOF"},
        {"not json", 400, "Invalid JSON: "},
        {R"({"ip":"1.2.3.4","method":)", 400, "Invalid JSON: unexpected end of JSON input"},
        {"[1,2]", 400, "Invalid JSON: expected an object, got an array"},
        {R"({"ip":5,"method":"m"})", 400,
         "Invalid JSON: member \"ip\" must be a string, not a number"},
        {"{}", 400, "Missing 'ip' or 'method'"},
        {"null", 400, "Missing 'ip' or 'method'"},
        {R"({"ip":"","method":"Shelly.GetDeviceInfo"})", 400, "Missing 'ip' or 'method'"},
        {R"({"ip":"127.0.0.1","method":""})", 400, "Missing 'ip' or 'method'"},
        {R"({"ip":"127.0.0.1/evil","method":"m"})", 400, "Invalid 'ip'"},
        {R"({"ip":"127.0.0.1?x","method":"m"})", 400, "Invalid 'ip'"},
        {R"({"ip":"127.0.0.1#x","method":"m"})", 400, "Invalid 'ip'"},
        {R"({"ip":"user@127.0.0.1","method":"m"})", 400, "Invalid 'ip'"},
        {R"({"ip":"127.0.0.1\\x","method":"m"})", 400, "Invalid 'ip'"},
        {R"({"ip":"127.0.0.1 x","method":"m"})", 400, "Invalid 'ip'"},
        {R"({"ip":"127.0.0.1\tx","method":"m"})", 400, "Invalid 'ip'"},
        {R"({"ip":"127.0.0.1\nx","method":"m"})", 400, "Invalid 'ip'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Reply reply = PostRPC(port(), c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        ASSERT_TRUE(reply.body.ends_with("}\n"));
        EXPECT_TRUE(std::string(errorOf(reply).as_string()).starts_with(c.error)) << reply.body;
    }
    EXPECT_EQ(unit().TakeLog().size(), 0u);
}

// Values bound for the Host and Authorization headers (written here as JSON escapes): CR/LF,
// NUL and the other control characters, 70,000 bytes. Each is refused at once with why, none
// reaches the unit, and the password is never quoted back.
TEST_F(Relay, RefusesValuesThatCannotGoIntoAHeader) {
    unit().Configure(R"({"password":"secret-pass"})");
    const std::string address = unit().Address();
    const std::string longName(255, 'a');
    const struct {
        std::string ip;
        std::string user;
        std::string error;
    } cases[] = {
        {address + "\\r\\nX-Injected: yes", "admin", "Invalid 'ip': give only"},
        {"127.0.0.1\\u0000", "admin", "Invalid 'ip': give only"},
        {"127.0.0.1\\u0001", "admin", "Invalid 'ip': give only"},
        {"127.0.0.1\\u0008", "admin", "Invalid 'ip': give only"},
        {"127.0.0.1\\u000e", "admin", "Invalid 'ip': give only"},
        {"127.0.0.1\\u001f", "admin", "Invalid 'ip': give only"},
        {"127.0.0.1\\u007f", "admin", "Invalid 'ip': give only"},
        {std::string(70000, 'a'), "admin", "Invalid 'ip': longer than a host name"},
        {longName + ".example:80", "admin", "Invalid 'ip': longer than a host name"},
        {address, "admin\\r\\nX-Injected: yes", "Invalid 'auth_user': control characters"},
        {address, "admin\\u0000", "Invalid 'auth_user': control characters"},
        {address, "admin\\t", "Invalid 'auth_user': control characters"},
        {address, "admin\\u007f", "Invalid 'auth_user': control characters"},
        {address, std::string(70000, 'u'), "Invalid 'auth_user': longer than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip.substr(0, 40) + " / " + c.user.substr(0, 40));
        Reply reply = PostRPC(
            port(), CallBody(c.ip, "Shelly.GetDeviceInfo",
                             R"("auth_user":")" + c.user + R"(","auth_pass":"secret-pass")"));
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        ASSERT_TRUE(reply.body.ends_with("}\n")) << reply.error;
        EXPECT_TRUE(std::string(errorOf(reply).as_string()).starts_with(c.error))
            << reply.body.substr(0, 200);
        EXPECT_EQ(reply.body.find("secret-pass"), std::string::npos);
    }
    EXPECT_EQ(unit().TakeLog().size(), 0u);
}

// The password only enters the hash, so whatever it holds goes nowhere else.
TEST_F(Relay, APasswordHoldingControlCharactersOnlyEntersTheHash) {
    unit().Configure(R"({"password":"p\r\nX-Injected: yes\u0000"})");
    Reply reply =
        PostRPC(port(), withPassword("Shelly.GetDeviceInfo", R"(p\r\nX-Injected: yes\u0000)"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    for (const auto& entry : unit().TakeLog())
        EXPECT_FALSE(entry.at("headers").as_object().contains("x-injected"));
}

// Challenge parameters the answer repeats, and redirect targets, come from the unit: one with
// a control character fails the exchange instead of reaching a header.
TEST_F(Relay, ChallengesAndRedirectsHoldingControlCharactersGive502) {
    const struct {
        std::string config;
        std::string error;
    } cases[] = {
        {R"({"password":"pw","challenge":"Digest qop=\"auth\", realm=\"a\tb\", nonce=\"n\""})",
         "Auth retry failed: the unit's challenge holds control characters"},
        {R"({"password":"pw","challenge":"Digest qop=\"auth\", realm=\"r\", nonce=\"n\tX\""})",
         "Auth retry failed: the unit's challenge holds control characters"},
        {R"({"password":"pw","challenge":"Digest qop=\"auth\t\", realm=\"r\", nonce=\"n\""})",
         "Auth retry failed: the unit's challenge holds control characters"},
        {R"({"password":"pw","challenge":"Digest realm=\"r\", nonce=\"n\", algorithm=\"MD5\tX\""})",
         "Auth retry failed: the unit's challenge holds control characters"},
        {R"({"redirect_status":307,"redirect_location":"/next\tX"})", "Cannot reach "},
        {R"({"redirect_status":307,"redirect_location":"/next\u007fX"})", "Cannot reach "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        unit().Configure(c.config);
        Reply reply = PostRPC(port(), withPassword("Shelly.GetDeviceInfo", "pw"));
        EXPECT_EQ(reply.status, 502);
        EXPECT_TRUE(std::string(errorOf(reply).as_string()).starts_with(c.error)) << reply.body;
        EXPECT_EQ(unit().TakeLog().size(), 1u);
    }
}

// The refused addresses of the table that the page's address check shares: each one is refused
// at once with why, before anything goes anywhere. (The valid ones name real networks, so only
// the unit tests take them.)
TEST_F(Relay, RefusesEveryAddressThePageRefusesWithWhy) {
    std::ifstream file(TORVIK_ADDRESS_CASES);
    std::stringstream text;
    text << file.rdbuf();
    const json::value table = json::parse(text.str());
    int refused = 0;
    for (const auto& row : table.at("cases").as_array()) {
        if (row.at("valid").as_bool())
            continue;
        const std::string ip(row.at("ip").as_string());
        SCOPED_TRACE(ip.substr(0, 60));
        Reply reply = PostRPC(
            port(), json::serialize(json::object{{"ip", ip}, {"method", "Shelly.GetDeviceInfo"}}));
        ASSERT_EQ(reply.status, 400) << reply.body.substr(0, 200) << reply.error;
        EXPECT_TRUE(
            std::string(errorOf(reply).as_string()).starts_with(row.at("error").as_string()))
            << reply.body.substr(0, 200);
        ++refused;
    }
    EXPECT_GT(refused, 20);
    EXPECT_EQ(unit().TakeLog().size(), 0u);
}

// As in any URL, "host:" means the default port 80 (closed here, so it cannot be reached).
TEST_F(Relay, AnEmptyPortIsTheDefaultPort) {
    Reply reply = PostRPC(port(), R"({"ip":"127.0.0.1:","method":"Shelly.GetDeviceInfo"})");
    EXPECT_EQ(reply.status, 502);
    const std::string error(errorOf(reply).as_string());
    EXPECT_TRUE(error.starts_with("Cannot reach 127.0.0.1:: ")) << error;
    EXPECT_EQ(error.find("invalid port"), std::string::npos) << error;
}

// The port is read once as a number: written with leading zeros, it is still that port.
TEST_F(Relay, APortWrittenWithLeadingZerosIsThatPort) {
    const std::string ip = "127.0.0.1:0" + std::to_string(unit().Port());
    Reply reply = PostRPC(port(), CallBody(ip));
    EXPECT_EQ(reply.status, 200) << reply.body;
    json::array log = unit().TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].at("headers").at("host").as_string(), unit().Address());
}

TEST_F(Relay, AClosedPortGives502CannotReach) {
    std::string ip = "127.0.0.1:" + std::to_string(ClosedPort());
    Reply reply = PostRPC(port(), CallBody(ip));
    EXPECT_EQ(reply.status, 502);
    EXPECT_TRUE(std::string(errorOf(reply).as_string()).starts_with("Cannot reach " + ip + ": "))
        << reply.body;
    EXPECT_LT(reply.seconds, 2.0);
}

TEST_F(Relay, AUnitThatNeverAnswersGives502AfterEightSeconds) {
    unit().Configure(R"({"never_answer":true})");
    Reply reply = PostRPC(port(), call("Shelly.GetDeviceInfo"));
    EXPECT_EQ(reply.status, 502);
    EXPECT_TRUE(std::string(errorOf(reply).as_string()).starts_with("Cannot reach ")) << reply.body;
    EXPECT_GT(reply.seconds, 7.5);
    EXPECT_LT(reply.seconds, 11.0);
}

TEST_F(Relay, FramesTheCallWithSortedParamsAndPlainNumbers) {
    const struct {
        std::string extra;
        std::string frame;
    } cases[] = {
        {"", R"({"id":1,"method":"WiFi.SetConfig"})"},
        {R"("params":null)", R"({"id":1,"method":"WiFi.SetConfig"})"},
        {R"("params":{})", R"({"id":1,"method":"WiFi.SetConfig","params":{}})"},
        {R"("params":{"b":1,"a":2})",
         R"({"id":1,"method":"WiFi.SetConfig","params":{"a":2,"b":1}})"},
        {R"("params":{"config":{"sta":{"ssid":"Home","pass":"p","enable":true}}})",
         R"({"id":1,"method":"WiFi.SetConfig","params":{"config":{"sta":{"enable":true,"pass":"p","ssid":"Home"}}}})"},
        {R"("params":[1.0,1e21,0.0000001,12345678901234567890,-2.50])",
         R"({"id":1,"method":"WiFi.SetConfig","params":[1,1e+21,1e-7,12345678901234567000,-2.5]})"},
        {R"("params":{"s":"<b>&amp;</b> \u0007 é"})",
         R"({"id":1,"method":"WiFi.SetConfig","params":{"s":"\u003cb\u003e\u0026amp;\u003c/b\u003e \u0007 é"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        Reply reply = PostRPC(port(), call("WiFi.SetConfig", c.extra));
        EXPECT_EQ(reply.status, 200);
        json::array log = unit().TakeLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].at("body").as_string(), c.frame);
        EXPECT_EQ(log[0].at("target").as_string(), "/rpc");
        EXPECT_EQ(log[0].at("method").as_string(), "POST");
        EXPECT_EQ(log[0].at("headers").at("content-type").as_string(), "application/json");
    }
}

TEST_F(Relay, MatchesMembersRegardlessOfCaseAndIgnoresTrailingBytes) {
    std::string body = R"({"IP":")" + unit().Address() +
                       R"(","Method":"Shelly.GetDeviceInfo","PARAMS":{"x":1}} and then some)";
    Reply reply = PostRPC(port(), body);
    EXPECT_EQ(reply.status, 200);
    json::array log = unit().TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].at("body").as_string(),
              R"({"id":1,"method":"Shelly.GetDeviceInfo","params":{"x":1}})");
}

TEST_F(Relay, RelaysTheUnitsStatusAndBytesUnchangedAsJSON) {
    const struct {
        int status;
        std::string body;
    } cases[] = {{200, "plain text, not JSON"},
                 {404, "<html>not found</html>"},
                 {500, ""},
                 {200, "{\"id\":1,\"result\":{}}"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        json::object config{{"status", c.status}, {"body", c.body}, {"content_type", "text/plain"}};
        unit().Configure(json::serialize(config));
        Reply reply = PostRPC(port(), call("Shelly.GetDeviceInfo"));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        EXPECT_EQ(reply.headers.count("connection"), 0u);
    }
}

// Each case with a password of its own, so no challenge is remembered from an earlier one.
TEST_F(Relay, AnswersDigestChallengesOfEveryKindOnce) {
    const struct {
        std::string config;
        std::string algorithmSent;
        std::size_t responseDigits;
        bool qop;
    } cases[] = {
        {R"({"password":"kind-1"})", "SHA-256", 64, true},
        {R"({"password":"kind-2","algorithm":""})", "SHA-256", 64, true},
        {R"({"password":"kind-3","algorithm":"MD5"})", "MD5", 32, true},
        {R"({"password":"kind-4","algorithm":"sha-256"})", "sha-256", 64, true},
        {R"({"password":"kind-5","qop":""})", "SHA-256", 64, false},
        {R"({"password":"kind-6","qop":"","algorithm":"MD5"})", "MD5", 32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        unit().Configure(c.config);
        const std::string password(json::parse(c.config).at("password").as_string());
        Reply reply = PostRPC(port(), withPassword("Shelly.GetDeviceInfo", password));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(json::parse(reply.body).at("result").at("id"), "torvik-ats-a1b2c3");
        json::array log = unit().TakeLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_FALSE(log[0].at("headers").as_object().contains("authorization"));
        EXPECT_EQ(log[1].at("body"), log[0].at("body"));
        std::string authorization(log[1].at("headers").at("authorization").as_string());
        std::smatch match;
        ASSERT_TRUE(std::regex_search(authorization, match,
                                      std::regex(R"(algorithm=([^,]+), response="([0-9a-f]+)\")")));
        EXPECT_EQ(match[1], c.algorithmSent);
        EXPECT_EQ(static_cast<std::size_t>(match[2].length()), c.responseDigits);
        EXPECT_EQ(authorization.find(", qop=auth, nc=00000001, cnonce=\"") != std::string::npos,
                  c.qop);
    }
}

TEST_F(Relay, RelaysThe401WhenNoRetryIsPossibleOrItFails) {
    const struct {
        std::string config;
        std::string body;
        std::size_t requests;
    } cases[] = {
        {R"({"password":"pw"})", withPassword("Shelly.GetDeviceInfo", "wrong"), 2},
        {R"({"password":"pw"})", call("Shelly.GetDeviceInfo"), 1},
        {R"({"password":"pw"})", call("Shelly.GetDeviceInfo", R"("auth_user":"admin")"), 1},
        {R"({"password":"pw"})", call("Shelly.GetDeviceInfo", R"("auth_pass":"pw")"), 1},
        {R"({"password":"pw","realm":""})", withPassword("Shelly.GetDeviceInfo", "pw"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        unit().Configure(c.config);
        Reply reply = PostRPC(port(), c.body);
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(reply.body, "");
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        EXPECT_EQ(reply.headers.count("www-authenticate"), 0u);
        EXPECT_EQ(unit().TakeLog().size(), c.requests);
    }
}

TEST_F(Relay, ARetryThatGetsNoAnswerGives502AuthRetryFailed) {
    unit().Configure(R"({"password":"pw","fault":"close","fault_when_authorized":true})");
    Reply reply = PostRPC(port(), withPassword("Shelly.GetDeviceInfo", "pw"));
    EXPECT_EQ(reply.status, 502);
    EXPECT_TRUE(
        std::string(errorOf(reply).as_string())
            .starts_with("Auth retry failed: Post \"http://" + unit().Address() + "/rpc\": "))
        << reply.body;
    EXPECT_EQ(unit().TakeLog().size(), 2u);
}

// RFC 7616 §3.3: the challenge answered once is answered again on later calls, the nonce count
// raised each time and the cnonce fresh, so twenty calls cost twenty-one requests, not forty.
TEST_F(Relay, LaterCallsAnswerTheRememberedChallengeWithARisingCount) {
    unit().Configure(R"({"password":"twenty-calls"})");
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(PostRPC(port(), withPassword("WiFi.GetStatus", "twenty-calls")).status, 200);
    json::array log = unit().TakeLog();
    ASSERT_LE(log.size(), 21u);
    EXPECT_FALSE(log[0].at("headers").as_object().contains("authorization"));
    std::set<std::string> cnonces;
    unsigned long expectedCount = 1;
    for (std::size_t i = 1; i < log.size(); ++i, ++expectedCount) {
        SCOPED_TRACE(i);
        std::string authorization(log[i].at("headers").at("authorization").as_string());
        std::smatch match;
        ASSERT_TRUE(std::regex_search(authorization, match,
                                      std::regex(R"(nc=([0-9a-f]{8}), cnonce="([0-9a-f]{16})\")")));
        EXPECT_EQ(std::stoul(match[1], nullptr, 16), expectedCount);
        cnonces.insert(match[2]);
    }
    EXPECT_EQ(cnonces.size(), log.size() - 1);
}

// Past its 32 nonce slots a unit answers 429 for a while; answering the remembered challenge
// takes no new slot, so a long session never meets it.
TEST_F(Relay, AHundredProtectedCallsNeverMeetTheUnitsThrottle) {
    unit().Configure(R"({"password":"hundred-calls"})");
    for (int i = 0; i < 100; ++i) {
        Reply reply = PostRPC(port(), withPassword("WiFi.GetStatus", "hundred-calls"));
        ASSERT_EQ(reply.status, 200) << "call " << i;
    }
    EXPECT_LE(unit().TakeLog().size(), 101u);
}

// The nonce and count of each request that answered a challenge, in the order the unit read them.
std::vector<std::pair<std::string, unsigned long>> noncesAndCounts(const json::array& log) {
    std::vector<std::pair<std::string, unsigned long>> used;
    for (const auto& entry : log) {
        const auto& headers = entry.at("headers").as_object();
        if (!headers.contains("authorization"))
            continue;
        const std::string authorization(headers.at("authorization").as_string());
        std::smatch match;
        if (std::regex_search(authorization, match,
                              std::regex(R"(nonce="([^"]*)\".*nc=([0-9a-f]{8}))")))
            used.emplace_back(match[1], std::stoul(match[2], nullptr, 16));
    }
    return used;
}

// Each nonce's counts rise at the unit, which refuses one it has seen (firmware 2.0 rules).
void expectCountsRiseAtTheUnit(const json::array& log) {
    std::map<std::string, unsigned long> last;
    for (const auto& [nonce, count] : noncesAndCounts(log)) {
        EXPECT_GT(count, last[nonce]) << "nonce " << nonce;
        last[nonce] = count;
    }
}

// Protected calls that overlap (a scan while a poll waits, a second tab) take turns at the
// unit: their counts reach it in order, and they share one challenge instead of using up the
// unit's 32 nonce slots, which would lock its other clients out.
TEST_F(Relay, OverlappingProtectedCallsReachTheUnitInCountOrderSharingOneNonce) {
    unit().Configure(R"({"password":"overlap-pw"})");
    constexpr int kRounds = 20;
    constexpr int kAtOnce = 16;
    std::atomic<int> answered = 0;
    std::atomic<int> throttled = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> calls;
        for (int i = 0; i < kAtOnce; ++i)
            calls.emplace_back([&] {
                const int status =
                    PostRPC(port(), withPassword("WiFi.GetStatus", "overlap-pw")).status;
                answered += status == 200;
                throttled += status == 429;
            });
        for (auto& call : calls)
            call.join();
    }
    EXPECT_EQ(answered, kRounds * kAtOnce);
    EXPECT_EQ(throttled, 0);
    const json::array log = unit().TakeLog();
    expectCountsRiseAtTheUnit(log);
    std::set<std::string> nonces;
    for (const auto& used : noncesAndCounts(log))
        nonces.insert(used.first);
    EXPECT_LE(nonces.size(), 2u);
}

// A unit may give the same nonce again (one made from the time); a count it has seen with it is
// refused, so the counts go on from the last one sent.
TEST_F(Relay, ANonceGivenAgainIsAnsweredWithACountAboveAnySentWithIt) {
    unit().Configure(R"({"password":"repeat-pw","repeat_nonce":true,"nonce_uses":3})");
    for (int i = 0; i < 10; ++i) {
        Reply reply = PostRPC(port(), withPassword("WiFi.GetStatus", "repeat-pw"));
        ASSERT_EQ(reply.status, 200) << "call " << i;
    }
    const json::array log = unit().TakeLog();
    expectCountsRiseAtTheUnit(log);
}

// RFC 9110 §15: interim answers (1xx) are skipped and the final one relayed; a status line
// without a final status in the defined range (101 unasked among them) is no answer: 502.
// Nonce counts are kept per unit: another unit giving the same nonce (one made from the time,
// say) has seen none of this one's, and its first use must be 00000001 (RFC 7616 §3.4).
TEST_F(Relay, AnotherUnitGivingTheSameNonceCountsFromOne) {
    unit().Configure(R"({"password":"pw","repeat_nonce":true})");
    ASSERT_EQ(PostRPC(port(), withPassword("Shelly.GetDeviceInfo", "pw")).status, 200);
    FakeUnit other;
    other.Configure(R"({"password":"pw","repeat_nonce":true})");
    Reply reply = PostRPC(port(), CallBody(other.Address(), "Shelly.GetDeviceInfo",
                                           R"("auth_user":"admin","auth_pass":"pw")"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    json::array log = other.TakeLog();
    ASSERT_EQ(log.size(), 2u);
    const std::string authorization(log[1].at("headers").at("authorization").as_string());
    EXPECT_NE(authorization.find("nc=00000001"), std::string::npos) << authorization;
}

// One time limit for the whole call, the Digest retry included, that ends before the page's
// connection is closed (15 s after its request): a unit that takes 7.6 s for each answer gets
// the page an answer in words instead of a closed connection.
TEST_F(Relay, ASlowUnitsRetryEndsWithinTheCallsLimitAndThePageGetsAnAnswer) {
    FakeUnit slow;
    slow.Configure(R"({"password":"pw","delay_ms":7600})");
    Call call{"POST", "/api/rpc",
              CallBody(slow.Address(), "Shelly.GetDeviceInfo",
                       R"("auth_user":"admin","auth_pass":"pw")")};
    call.timeout = std::chrono::seconds(30);
    Reply reply = Fetch(port(), call);
    ASSERT_EQ(reply.status, 502) << reply.error;
    EXPECT_EQ(std::string(errorOf(reply).as_string()), "Auth retry failed: Post \"http://" +
                                                           slow.Address() +
                                                           "/rpc\": no answer within 12 s");
    EXPECT_GT(reply.seconds, 11.5);
    EXPECT_LT(reply.seconds, 14.5);
}

// The call's limit also ends before the connection stops waiting for the answer, 15 s after the
// request's header: a body that came late leaves the call less time, not the page without an
// answer.
TEST_F(Relay, ACallWhoseBodyCameLateIsStillAnsweredBeforeTheConnectionsLimit) {
    FakeUnit slow;
    slow.Configure(R"({"password":"pw","delay_ms":7600})");
    const std::string body =
        CallBody(slow.Address(), "Shelly.GetDeviceInfo", R"("auth_user":"admin","auth_pass":"pw")");
    RawConnection page(port());
    ASSERT_TRUE(page.Send("POST /api/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Content-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n"));
    const auto headerSent = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ASSERT_TRUE(page.Send(body));
    const std::string answer = page.ReadUntilClosed(std::chrono::seconds(20));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - headerSent).count();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 502")) << answer.substr(0, 200);
    EXPECT_NE(answer.find("Auth retry failed: "), std::string::npos) << answer.substr(0, 400);
    EXPECT_LT(seconds, 16.0);
}

TEST_F(Relay, RelaysFinalStatusesAsTheyAreAndRefusesAnyOtherStatusLine) {
    auto answer = [](const std::string& statusLine, const std::string& body) {
        return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    const struct {
        std::string name;
        std::string raw;
        int status;
        std::string body;
    } cases[] = {
        {"000", answer("000 Zero", "{}"), 502, ""},
        {"099", answer("099 Low", "{}"), 502, ""},
        {"101", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: other\r\nConnection: upgrade\r\n\r\n",
         502, ""},
        {"600", answer("600 High", "{}"), 502, ""},
        {"999", answer("999 High", "{}"), 502, ""},
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + answer("200 OK", R"({"a":1})"), 200,
         R"({"a":1})"},
        {"103 then 200",
         "HTTP/1.1 103 Early Hints\r\nLink: </x>; rel=preload\r\n\r\n" +
             answer("200 OK", R"({"b":2})"),
         200, R"({"b":2})"},
        {"200", answer("200 OK", R"({"c":3})"), 200, R"({"c":3})"},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", 204, ""},
        {"401", answer("401 Unauthorized", "no"), 401, "no"},
        {"404", answer("404 Not Found", "none"), 404, "none"},
        {"500", answer("500 Internal Server Error", "broken"), 500, "broken"},
        {"599", answer("599 Odd", "odd"), 599, "odd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::object config{{"fault", "raw"}, {"raw_answer", c.raw}};
        unit().Configure(json::serialize(config));
        Reply reply = PostRPC(port(), call("Shelly.GetDeviceInfo"));
        EXPECT_EQ(reply.status, c.status) << reply.error << reply.body.substr(0, 200);
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        if (c.status == 502)
            EXPECT_TRUE(reply.body.starts_with("{\"error\":\"Cannot reach ")) << reply.body;
        else
            EXPECT_EQ(reply.body, c.body);
        EXPECT_LT(reply.seconds, 5.0);
    }
    unit().TakeLog();
}

TEST_F(Relay, AStaleNonceCostsOneMoreRoundTripAndSucceeds) {
    unit().Configure(R"({"password":"stale-pw","nonce_life_ms":300})");
    ASSERT_EQ(PostRPC(port(), withPassword("WiFi.GetStatus", "stale-pw")).status, 200);
    unit().TakeLog();
    std::this_thread::sleep_for(500ms); // the nonce has expired by now
    Reply reply = PostRPC(port(), withPassword("WiFi.GetStatus", "stale-pw"));
    EXPECT_EQ(reply.status, 200) << reply.body;
    json::array log = unit().TakeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].at("headers").as_object().contains("authorization"));
    EXPECT_TRUE(log[1].at("headers").as_object().contains("authorization"));
    EXPECT_NE(log[0].at("headers").at("authorization"), log[1].at("headers").at("authorization"));
}

// Remembered per address, user and password: another password, or none, starts afresh, and a
// refused retry ends with the unit's 401, never a third request.
TEST_F(Relay, AWrongPasswordStillEndsWithTheSecond401AndNothingIsSentUnasked) {
    unit().Configure(R"({"password":"right-pw"})");
    ASSERT_EQ(PostRPC(port(), withPassword("WiFi.GetStatus", "right-pw")).status, 200);
    unit().TakeLog();

    Reply wrong = PostRPC(port(), withPassword("WiFi.GetStatus", "wrong-pw"));
    EXPECT_EQ(wrong.status, 401);
    json::array log = unit().TakeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].at("headers").as_object().contains("authorization"));

    Reply without = PostRPC(port(), call("WiFi.GetStatus"));
    EXPECT_EQ(without.status, 401);
    log = unit().TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].at("headers").as_object().contains("authorization"));

    EXPECT_EQ(PostRPC(port(), withPassword("WiFi.GetStatus", "right-pw")).status, 200);
    EXPECT_EQ(unit().TakeLog().size(), 1u);

    // The unit's password changed: the remembered challenge and the fresh one are both refused.
    unit().Configure(R"({"password":"changed-pw"})");
    Reply changed = PostRPC(port(), withPassword("WiFi.GetStatus", "right-pw"));
    EXPECT_EQ(changed.status, 401);
    log = unit().TakeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].at("headers").as_object().contains("authorization"));
}

// A unit may act on a request it read even if it never answers: once sent, a POST is not sent
// again, not even when it went on a kept connection.
TEST_F(Relay, APostThatGetsNoAnswerIsNeverSentTwice) {
    ASSERT_EQ(PostRPC(port(), call("Shelly.GetDeviceInfo")).status, 200); // a connection is kept
    unit().Configure(R"({"fault":"close"})");
    Reply reply = PostRPC(port(), call("WiFi.SetConfig", R"("params":{"config":{}})"));
    EXPECT_EQ(reply.status, 502);
    json::array log = unit().TakeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].at("body").as_string(),
              R"({"id":1,"method":"WiFi.SetConfig","params":{"config":{}}})");
}

TEST_F(Relay, FollowsRedirectsLikeAStandardClient) {
    // 307 repeats the POST with the same bytes.
    unit().Configure(R"({"redirect_status":307,"redirect_location":"/next"})");
    Reply kept = PostRPC(port(), call("WiFi.GetStatus", R"("params":{})"));
    EXPECT_EQ(kept.status, 200);
    json::array log = unit().TakeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].at("method"), "POST");
    EXPECT_EQ(log[1].at("target"), "/next");
    EXPECT_EQ(log[1].at("body"), log[0].at("body"));

    // 302 turns it into a GET without a body.
    unit().Configure(R"({"redirect_status":302,"redirect_location":"/next"})");
    EXPECT_EQ(PostRPC(port(), call("WiFi.GetStatus")).status, 200);
    log = unit().TakeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].at("method"), "GET");
    EXPECT_EQ(log[1].at("body"), "");

    // A loop ends at the tenth redirect.
    unit().Configure(R"({"redirect_status":307,"redirect_location":"/rpc"})");
    Reply loop = PostRPC(port(), call("WiFi.GetStatus"));
    EXPECT_EQ(loop.status, 502);
    EXPECT_NE(loop.body.find("stopped after 10 redirects"), std::string::npos) << loop.body;
    EXPECT_EQ(unit().TakeLog().size(), 10u);

    // Only http:// targets.
    unit().Configure(R"({"redirect_status":308,"redirect_location":"https://127.0.0.1:1/rpc"})");
    EXPECT_EQ(PostRPC(port(), call("WiFi.GetStatus")).status, 502);
}

TEST_F(Relay, NeverSendsTheAuthorizationToAnotherHost) {
    std::string elsewhere = "http://localhost:" + std::to_string(unit().Port()) + "/next";
    unit().Configure(R"({"password":"pw","redirect_status":307,"redirect_location":")" + elsewhere +
                     "\"}");
    Reply reply = PostRPC(port(), withPassword("Shelly.GetDeviceInfo", "pw"));
    EXPECT_EQ(reply.status, 401);
    json::array log = unit().TakeLog();
    ASSERT_EQ(log.size(), 4u);
    for (const auto& entry : log) {
        bool toNamedHost = entry.at("headers").at("host").as_string().starts_with("127.0.0.1:");
        bool hasAuthorization = entry.at("headers").as_object().contains("authorization");
        EXPECT_TRUE(toNamedHost || !hasAuthorization) << json::serialize(entry);
    }
    EXPECT_TRUE(log[2].at("headers").as_object().contains("authorization"));
}

TEST_F(Relay, AnswersOnlyItsOwnPage) {
    const std::string own = "http://localhost:" + std::to_string(port());
    const struct {
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    } cases[] = {
        {{}, 200},
        {{{"Origin", own}}, 200},
        {{{"Origin", "http://127.0.0.1:" + std::to_string(port())}}, 200},
        {{{"Host", "localhost:" + std::to_string(port())}}, 200},
        {{{"Host", "LOCALHOST"}}, 200},
        {{{"Host", "[::1]:" + std::to_string(port())}}, 200},
        {{{"Origin", "http://evil.example"}}, 403},
        {{{"Origin", "null"}}, 403},
        {{{"Origin", "http://localhost:1"}}, 403},
        {{{"Origin", own + ".evil.example"}}, 403},
        {{{"Host", "evil.example:" + std::to_string(port())}}, 403},
        {{{"Host", "localhost:1"}}, 403},
        {{{"Host", "localhost.evil.example"}}, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers.empty() ? "no headers"
                                       : c.headers[0].first + ": " + c.headers[0].second);
        Call request{"POST", "/api/rpc", call("Shelly.GetDeviceInfo"), c.headers};
        Reply reply = Fetch(port(), request);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(reply.body, "{\"error\":\"Forbidden origin\"}\n");
        }
    }
    unit().TakeLog();
}

TEST_F(Relay, RefusesABodyOverOneMebibyteUnread) {
    std::string padding(1024 * 1024 + 1, ' ');
    Reply reply = PostRPC(port(), call("Shelly.GetDeviceInfo") + padding);
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.headers["content-type"], "application/json");
    EXPECT_EQ(unit().TakeLog().size(), 0u);
    EXPECT_EQ(PostRPC(port(), call("Shelly.GetDeviceInfo") + std::string(1000, ' ')).status, 200);
}

TEST_F(Relay, BrokenUnitAnswersGiveAPrompt502OrThePartialBody) {
    const struct {
        std::string fault;
        int status;
        std::string body;
    } cases[] = {
        {"garbage", 502, ""},
        {"close", 502, ""},
        {"bad_length", 502, ""},
        {"huge_length", 502, ""},
        {"endless_headers", 502, ""},
        {"close_mid_body", 200, "{\"partial\":"},
        {"interim", 200, "{\"ok\":true}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        unit().Configure(R"({"fault":")" + c.fault + "\"}");
        Reply reply = PostRPC(port(), call("Shelly.GetDeviceInfo"));
        EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 200);
        if (c.status == 502)
            EXPECT_TRUE(std::string(errorOf(reply).as_string()).starts_with("Cannot reach "));
        else
            EXPECT_EQ(reply.body, c.body);
        // Within the exchange's 8 s, even where sockets are slow (Wine).
        EXPECT_LT(reply.seconds, 11.0);
    }
    unit().TakeLog();
}

TEST_F(Relay, AnEndlessBodyEndsAtTheSizeLimitOrTheDeadline) {
    unit().Configure(R"({"fault":"endless_body"})");
    Reply reply = PostRPC(port(), call("Shelly.GetDeviceInfo"));
    // Whichever comes first: 16 MiB read (a failed exchange) or the 8 s deadline (what came).
    if (reply.status == 200) {
        EXPECT_GT(reply.seconds, 7.5);
        EXPECT_LE(reply.body.size(), 16u * 1024 * 1024);
        EXPECT_EQ(reply.body.find_first_not_of('x'), std::string::npos);
    } else {
        EXPECT_EQ(reply.status, 502);
        EXPECT_NE(reply.body.find("answer larger than 16 MiB"), std::string::npos)
            << reply.body.substr(0, 200);
    }
    EXPECT_LT(reply.seconds, 11.0);
}

TEST_F(Relay, ABodyStillDrippingAtTheDeadlineIsRelayedAsFarAsItCame) {
    unit().Configure(R"({"fault":"drip_body"})");
    Reply reply = PostRPC(port(), call("Shelly.GetDeviceInfo"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_GT(reply.body.size(), 20u);
    EXPECT_EQ(reply.body.find_first_not_of('x'), std::string::npos);
    EXPECT_GT(reply.seconds, 7.5);
    EXPECT_LT(reply.seconds, 11.0);
}

TEST_F(Relay, ReusesConnectionsToTheUnitAndGoesAgainWhenTheUnitClosedOne) {
    unit().Configure(R"({"close_idle_ms":300})");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PostRPC(port(), call("Shelly.GetDeviceInfo")).status, 200);
    json::array quick = unit().TakeLog();
    ASSERT_EQ(quick.size(), 3u);

    std::this_thread::sleep_for(600ms); // the unit has closed the idle connection by now
    Reply afterClose = PostRPC(port(), call("WiFi.GetStatus"));
    EXPECT_EQ(afterClose.status, 200) << afterClose.body;
    EXPECT_EQ(unit().TakeLog().size(), 1u);
}

// A page closed while its protected call waits for the unit's challenge has gone: the call
// stops there, so the unit never gets the authorized retry (which would carry out what nobody
// waits for any more), and the unit's turn passes at once to the page's next call.
TEST_F(Relay, AProtectedCallWhosePageLeftSendsNothingMoreAndGivesUpItsTurn) {
    // The challenge comes within the exchange limit, so the retry would still follow it.
    constexpr auto kChallengeDelay = 7s;
    unit().Configure(R"({"password":"left-pw","delay_ms":7000})");
    const auto sent = Clock::now();
    json::array log;
    {
        RawConnection left(port());
        ASSERT_TRUE(left.Send(RPCRequestBytes(withPassword("Switch.Toggle", "left-pw"), true)));
        for (int i = 0; i < 100 && log.empty(); ++i) {
            std::this_thread::sleep_for(50ms);
            log = unit().TakeLog();
        }
        ASSERT_EQ(log.size(), 1u) << "the call never reached the unit";
    } // the page is closed
    unit().Configure(R"({"password":"left-pw"})");
    Reply next = PostRPC(port(), withPassword("Shelly.GetDeviceInfo", "left-pw"));
    EXPECT_EQ(next.status, 200) << next.body;
    // It did not wait for the abandoned call's challenge and retry.
    EXPECT_LT(next.seconds, 4.0);

    std::this_thread::sleep_until(sent + kChallengeDelay + 3s);
    for (auto& entry : unit().TakeLog())
        log.push_back(std::move(entry));
    for (const auto& entry : log) {
        const bool left = entry.at("body").as_string().find("Switch.Toggle") != std::string::npos;
        EXPECT_FALSE(left && entry.at("headers").as_object().contains("authorization"))
            << "the call whose page left went on: " << json::serialize(entry);
    }
    EXPECT_EQ(PostRPC(port(), withPassword("Shelly.GetDeviceInfo", "left-pw")).status, 200);
}

// HTTP/1.1 lets a client send its next request before the answer to the one before: each is
// answered, in order, whether the next one came with the first or while the first one's call
// waited for the unit.
TEST_F(Relay, RequestsSentBeforeTheAnswerToTheOneBeforeAreAnsweredInOrder) {
    unit().Configure(R"({"delay_ms":1000})");
    for (auto pause : {0ms, 300ms}) {
        SCOPED_TRACE(pause.count());
        RawConnection client(port());
        ASSERT_TRUE(client.Send(RPCRequestBytes(call("Shelly.GetDeviceInfo"), true)));
        std::this_thread::sleep_for(pause);
        ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
        const std::string answers = client.ReadUntilClosed(30s);
        const auto second = answers.find("HTTP/1.1 ", 1);
        ASSERT_TRUE(answers.starts_with("HTTP/1.1 200 ")) << answers.substr(0, 200);
        ASSERT_NE(second, std::string::npos) << answers.substr(0, 400);
        EXPECT_NE(answers.substr(0, second).find("\"id\":\"torvik-ats-a1b2c3\""), std::string::npos)
            << answers.substr(0, second);
        EXPECT_TRUE(answers.substr(second).starts_with("HTTP/1.1 200 "));
        EXPECT_NE(answers.find("TORVIK ATS Setup", second), std::string::npos);
    }
    EXPECT_EQ(unit().TakeLog().size(), 2u);
}

TEST(RelayShutdown, AnInterruptWhileConnectionsToTheUnitAreKeptOpenEndsCleanly) {
    FakeUnit unit;
    Program program;
    ASSERT_NE(program.Port(), 0);
    const std::string body = CallBody(unit.Address());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(PostRPC(program.Port(), body).status, 200);

    program.process().Signal(SIGINT);
    auto status = program.process().WaitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(program.process().Stderr(), "");
}

TEST_F(Relay, TheUnitsFullAnswerArrivesThroughTheProtectedFlowEndToEnd) {
    unit().Configure(R"({"password":"label-pass","sta_ips":[null,"0.0.0.0","192.0.2.44"]})");
    EXPECT_EQ(
        PostRPC(port(),
                call("WiFi.SetConfig",
                     R"("params":{"config":{"sta":{"ssid":"Home","pass":"x","enable":true}}},)"
                     R"("auth_user":"admin","auth_pass":"label-pass")"))
            .status,
        200);
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        Reply poll = PostRPC(port(), withPassword("WiFi.GetStatus", "label-pass"));
        ASSERT_EQ(poll.status, 200);
        seen.push_back(json::serialize(json::parse(poll.body).at("result").at("sta_ip")));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"null", "\"0.0.0.0\"", "\"192.0.2.44\""}));
}

} // namespace

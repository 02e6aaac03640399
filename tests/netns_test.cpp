// The program on a computer that moves between a unit's own network and the home network, in the
// two network namespaces of tests/netns/netns.sh (run through "netns.sh run -- netns_test"): it
// tells where the computer is, and finds the unit on the home network by its ".local" name.
#include <fixtures.hpp>
#include <raw_connection.hpp>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using namespace testing_support;
namespace json = boost::json;
using Clock = std::chrono::steady_clock;

const std::string kUnitID = "torvik-ats-a1b2c3";
const std::string kUnitName = kUnitID + ".local";
const std::string kUnitOnOwnNetwork = "192.0.2.1";
const std::string kUnitAtHome = "198.51.100.71";
const std::string kComputerOnUnitNetwork = "192.0.2.2";
const std::string kComputerAtHome = "198.51.100.10";
const std::string kNobodyAtHome = "198.51.100.99";
const std::string kOffEveryNetwork = "203.0.113.5";
// The link-layer addresses netns.sh gives the unit's ends: its station address at home, which it
// reports as its "mac", and the next one for its own network.
const std::string kUnitMac = "02:A1:B2:C3:D4:E5";
const std::string kUnitOwnNetworkMac = "02:A1:B2:C3:D4:E6";
constexpr unsigned short kOtherPort = 8080;
// A search that nothing answers ends some 5 s after it began; the relay's limit is 8 s.
constexpr double kRelayLimitSeconds = 8.0;
constexpr double kSlack = 1.5; // a loaded machine, Wine

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool underWine() {
    return !environment("TORVIK_PROGRAM_RUNNER").empty();
}

// Runs "netns.sh WHAT NAME ARGUMENTS" on the namespaces of this run.
void runNetns(const std::string& what, const std::string& arguments) {
    const std::string command = environment("TORVIK_NETNS_SCRIPT") + " " + what + " " +
                                environment("TORVIK_NETNS") + " " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Runs "netns.sh WHAT NAME ACTION NETWORK" on the namespaces of this run.
void changeNetwork(const std::string& what, const std::string& action, const std::string& network) {
    runNetns(what, action + " " + network);
}

/// Where the computer is: which of the two networks it has an address on.
class Computer {
  public:
    static void Place(bool onUnitNetwork, bool atHome) {
        move(onUnitNetwork_, onUnitNetwork, "unit");
        move(atHome_, atHome, "home");
    }

  private:
    static void move(bool& now, bool wanted, const std::string& network) {
        if (now == wanted)
            return;
        changeNetwork("computer", wanted ? "join" : "leave", network);
        now = wanted;
    }

    static inline bool onUnitNetwork_ = true; // as netns.sh sets it up
    static inline bool atHome_ = false;
};

std::string rpcCall(const std::string& ip) {
    return json::serialize(json::object{{"ip", ip}, {"method", "Shelly.GetDeviceInfo"}});
}

std::string field(const json::value& value, std::string_view pointer) {
    boost::system::error_code error;
    const json::value* found = value.find_pointer(pointer, error);
    return found && found->is_string() ? std::string(found->get_string()) : "";
}

// Wine names the interfaces its own way; the addresses and prefixes are what the page relies on.
json::array withoutNames(json::array entries) {
    for (auto& entry : entries)
        entry.as_object().erase("interface");
    return entries;
}

class InNamespaces : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (environment("TORVIK_NETNS").empty())
            return; // each test fails with why
        program_ = new Program;
        unit_ =
            new FakeUnit({"--netns", environment("TORVIK_NETNS_UNIT"), "--listen",
                          kUnitOnOwnNetwork + ":80", "--listen", kUnitAtHome + ":80", "--listen",
                          kUnitAtHome + ":" + std::to_string(kOtherPort), "--mdns", kUnitAtHome});
    }
    static void TearDownTestSuite() {
        delete program_;
        delete unit_;
        program_ = nullptr;
        unit_ = nullptr;
    }
    void SetUp() override {
        ASSERT_FALSE(environment("TORVIK_NETNS").empty())
            << "run this suite through tests/netns/netns.sh run -- netns_test";
        ASSERT_NE(program_->Port(), 0);
        unit_->Configure("{}");
        unit_->TakeLog();
        unit_->TakeMdnsLog();
    }

    static unsigned short port() { return program_->Port(); }
    static Process& process() { return program_->process(); }
    static FakeUnit& unit() { return *unit_; }

    static json::array addresses(const Reply& reply) {
        EXPECT_EQ(reply.status, 200) << reply.body << reply.error;
        boost::system::error_code error;
        json::value parsed = json::parse(reply.body, error);
        if (error || !parsed.is_object() || !parsed.as_object().contains("addresses"))
            return {};
        return parsed.at("addresses").as_array();
    }

    static json::array networkNow() {
        return addresses(Fetch(port(), Call{"GET", "/api/network"}));
    }

    // The kernel marks a link gone (or back) a moment after its other end went down (up): asks
    // until the list is `expected`, for a few seconds at most, and gives the last list.
    static json::array networkSettledTo(const json::array& expected, bool compareNames) {
        constexpr auto kSettleLimit = std::chrono::seconds(5);
        const auto until = std::chrono::steady_clock::now() + kSettleLimit;
        json::array now = networkNow();
        while (std::chrono::steady_clock::now() < until &&
               (compareNames ? now != expected : withoutNames(now) != withoutNames(expected))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            now = networkNow();
        }
        return now;
    }

  private:
    static inline Program* program_ = nullptr;
    static inline FakeUnit* unit_ = nullptr;
};

json::value listed(const std::string& address, const std::string& interface) {
    json::object entry{{"address", address}, {"prefix", 24}};
    if (!interface.empty())
        entry["interface"] = interface;
    return entry;
}

TEST_F(InNamespaces, NetworkFollowsAddressesAddedAndRemovedWhileTheProgramRuns) {
    const struct {
        std::string what;
        bool onUnitNetwork;
        bool atHome;
        json::array expected;
        bool unitNetworkClosed = false;
    } moves[] = {
        {"on the unit's network", true, false, {listed(kComputerOnUnitNetwork, "wifi-ats")}},
        {"on both",
         true,
         true,
         {listed(kComputerOnUnitNetwork, "wifi-ats"), listed(kComputerAtHome, "wifi-home")}},
        {"back home", false, true, {listed(kComputerAtHome, "wifi-home")}},
        {"on no network", false, false, {}},
        {"on the unit's network again", true, false, {listed(kComputerOnUnitNetwork, "wifi-ats")}},
        // The computer keeps its address there, but without a link the network is gone.
        {"on the unit's network when the unit closes it", true, false, {}, true},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.what);
        // Wine 8 reports an adapter without a link as up; Windows reports it down.
        if (move.unitNetworkClosed && underWine())
            continue;
        Computer::Place(move.onUnitNetwork, move.atHome);
        if (move.unitNetworkClosed)
            changeNetwork("unit", "close", "unit");
        json::array now = networkSettledTo(move.expected, !underWine());
        if (move.unitNetworkClosed) {
            changeNetwork("unit", "open", "unit");
            networkSettledTo({listed(kComputerOnUnitNetwork, "wifi-ats")}, !underWine());
        }
        if (underWine()) {
            for (const auto& entry : now)
                EXPECT_FALSE(field(entry, "/interface").empty()) << json::serialize(entry);
            EXPECT_EQ(withoutNames(now), withoutNames(move.expected));
        } else {
            EXPECT_EQ(now, move.expected);
        }
    }
}

// What the computer's own endpoints answer callers other than its page, and methods but GET.
void expectOwnPageAndGetOnly(unsigned short port, const std::string& target) {
    const std::string own = "http://localhost:" + std::to_string(port);
    const struct {
        std::string method;
        Headers headers;
        int status;
        std::string error;
    } cases[] = {
        {"GET", {}, 200, ""},
        {"GET", {{"Origin", own}}, 200, ""},
        {"GET", {{"Origin", "http://example.com"}}, 403, "Forbidden origin"},
        {"GET", {{"Origin", "null"}}, 403, "Forbidden origin"},
        {"GET", {{"Host", "example.com"}}, 403, "Forbidden origin"},
        {"POST", {{"Origin", own}}, 405, "Method not allowed"},
        {"PUT", {}, 405, "Method not allowed"},
        {"DELETE", {}, 405, "Method not allowed"},
        {"get", {}, 405, "Method not allowed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + " " + (c.headers.empty() ? "" : c.headers[0].second));
        Reply reply = Fetch(port, Call{c.method, target, "", c.headers});
        EXPECT_EQ(reply.status, c.status) << reply.body << reply.error;
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        if (!c.error.empty()) {
            EXPECT_EQ(reply.body, "{\"error\":\"" + c.error + "\"}\n");
        }
    }
}

TEST_F(InNamespaces, NetworkAnswersOnlyTheOwnPageAndOnlyGet) {
    expectOwnPageAndGetOnly(port(), "/api/network");
}

TEST_F(InNamespaces, NeighbourAnswersOnlyTheOwnPageAndOnlyGet) {
    expectOwnPageAndGetOnly(port(), "/api/neighbour?address=" + kOffEveryNetwork);
}

Reply askNeighbour(unsigned short port, const std::string& address) {
    return Fetch(port, Call{"GET", "/api/neighbour?address=" + address});
}

std::string neighbourAnswer(const std::string& address, const json::value& mac) {
    return json::serialize(json::object{{"address", address}, {"mac", mac}}) + "\n";
}

// Runs `command` in the computer's namespace, where this test runs.
void inComputer(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(InNamespaces, NeighbourGivesTheLinkAddressOnlyForAddressesOnTheComputersNetworks) {
    Computer::Place(true, true);
    // Calls that make this computer resolve the unit's two addresses, and fail to resolve one at
    // home where nothing is.
    Reply info = PostRPC(port(), rpcCall(kUnitAtHome));
    ASSERT_EQ(info.status, 200) << info.body << info.error;
    std::string reported = kUnitMac;
    std::erase(reported, ':');
    EXPECT_EQ(field(json::parse(info.body), "/result/mac"), reported);
    EXPECT_EQ(PostRPC(port(), rpcCall(kUnitOnOwnNetwork)).status, 200);
    EXPECT_EQ(PostRPC(port(), rpcCall(kNobodyAtHome)).status, 502);
    unit().TakeLog();
    unit().TakeMdnsLog();
    const struct {
        std::string asked;
        std::string address;
        json::value mac;
        bool atHome = true;
        bool planted = false; // an entry in the table that must not be given
    } cases[] = {
        {kUnitAtHome, kUnitAtHome, json::value(kUnitMac)},
        {kUnitName, kUnitAtHome, json::value(kUnitMac)},
        {"TORVIK-ATS-A1B2C3.LOCAL.", kUnitAtHome, json::value(kUnitMac)},
        {kUnitOnOwnNetwork, kUnitOnOwnNetwork, json::value(kUnitOwnNetworkMac)},
        {kNobodyAtHome, kNobodyAtHome, nullptr},
        {kOffEveryNetwork, kOffEveryNetwork, nullptr},
        {kOffEveryNetwork, kOffEveryNetwork, nullptr, true, true},
        // The computer has left the network that address is on.
        {kUnitAtHome, kUnitAtHome, nullptr, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked + (c.atHome ? "" : ", the computer away from home") +
                     (c.planted ? ", an entry planted" : ""));
        Computer::Place(true, c.atHome);
        if (c.planted)
            inComputer("ip neigh replace " + c.address +
                       " lladdr 02:a1:b2:c3:d4:ff nud permanent dev wifi-home");
        Reply reply = askNeighbour(port(), c.asked);
        EXPECT_EQ(reply.status, 200) << reply.body << reply.error;
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        EXPECT_EQ(reply.body, neighbourAnswer(c.address, c.mac));
        if (c.planted)
            inComputer("ip neigh del " + c.address + " dev wifi-home");
    }
    EXPECT_TRUE(unit().TakeLog().empty()) << "asking for a neighbour sent a call to the unit";
    EXPECT_EQ(unit().TakeMdnsLog().size(), 2u) << "each name is asked for once";
}

TEST_F(InNamespaces, NeighbourOfANameNobodyAnswersIsA502WithTheLookupsWords) {
    Computer::Place(false, true);
    const std::string name = "torvik-ats-ffffff.local";
    Reply reply = askNeighbour(port(), name);
    EXPECT_EQ(reply.status, 502) << reply.body << reply.error;
    EXPECT_EQ(reply.headers["content-type"], "application/json");
    EXPECT_EQ(field(json::parse(reply.body), "/error"),
              "Cannot reach " + name +
                  ": nothing on this computer's networks answered to this name");
    EXPECT_LT(reply.seconds, kRelayLimitSeconds + kSlack);
}

TEST_F(InNamespaces, ALocalNameReachesTheUnitOnTheHomeNetwork) {
    Computer::Place(true, true);
    const std::string atHome = kUnitAtHome + ":80";
    const struct {
        std::string ip;
        std::string reachedAt;
    } cases[] = {
        {kUnitName, atHome},
        {"TORVIK-ATS-A1B2C3.LOCAL", atHome},
        {kUnitName + ".", atHome},
        {kUnitName + ":" + std::to_string(kOtherPort),
         kUnitAtHome + ":" + std::to_string(kOtherPort)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        Reply reply = PostRPC(port(), rpcCall(c.ip));
        ASSERT_EQ(reply.status, 200) << reply.body << reply.error;
        EXPECT_EQ(field(json::parse(reply.body), "/result/id"), kUnitID);
        json::array log = unit().TakeLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(field(log[0], "/local"), c.reachedAt);
        // Asked as RFC 6762 §5.1 one-shot questions: from the home address, never from port 5353.
        for (const auto& question : unit().TakeMdnsLog()) {
            const std::string source = field(question, "/source");
            EXPECT_TRUE(source.starts_with(kComputerAtHome + ":")) << source;
            EXPECT_FALSE(source.ends_with(":5353")) << source;
        }
    }
}

TEST_F(InNamespaces, ALocalNameIsAskedAgainWhenTheFirstQuestionGoesUnanswered) {
    Computer::Place(false, true);
    unit().Configure(R"({"mdns_skip":1})");
    Reply reply = PostRPC(port(), rpcCall(kUnitName));
    EXPECT_EQ(reply.status, 200) << reply.body << reply.error;
    EXPECT_GT(reply.seconds, 0.8);
    json::array questions = unit().TakeMdnsLog();
    ASSERT_GE(questions.size(), 2u);
    EXPECT_FALSE(questions[0].at("answered").as_bool());
    EXPECT_TRUE(questions[1].at("answered").as_bool());
}

TEST_F(InNamespaces, ALocalNameNobodyAnswersIsA502WithinTheLimit) {
    const std::string noAnswer = "nothing on this computer's networks answered to this name";
    const struct {
        std::string what;
        bool onUnitNetwork;
        bool atHome;
        std::string ip;
        std::string why;
        bool askedAtHome;
    } cases[] = {
        {"another name at home", false, true, "torvik-ats-ffffff.local", noAnswer, true},
        // The unit answers on the home network only, where the computer is not.
        {"the unit's name, the computer on the unit's network only", true, false, kUnitName,
         noAnswer, false},
        {"the computer on no network", false, false, kUnitName,
         "this computer is on no network to ask for this name", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Computer::Place(c.onUnitNetwork, c.atHome);
        Reply reply = PostRPC(port(), rpcCall(c.ip));
        EXPECT_EQ(reply.status, 502) << reply.body << reply.error;
        EXPECT_EQ(field(json::parse(reply.body), "/error"),
                  "Cannot reach " + c.ip + ": Post \"http://" + c.ip + "/rpc\": " + c.why);
        EXPECT_LT(reply.seconds, kRelayLimitSeconds + kSlack);
        EXPECT_TRUE(unit().TakeLog().empty());
        EXPECT_EQ(unit().TakeMdnsLog().empty(), !c.askedAtHome);
    }
}

TEST_F(InNamespaces, AUnitThatAppearsLaterIsFoundWhenAskedAgain) {
    Computer::Place(false, true);
    unit().Configure(R"({"mdns_silent":true})");
    Reply before = PostRPC(port(), rpcCall(kUnitName));
    EXPECT_EQ(before.status, 502) << before.body;
    unit().Configure("{}");
    Reply after = PostRPC(port(), rpcCall(kUnitName));
    EXPECT_EQ(after.status, 200) << after.body << after.error;
}

TEST_F(InNamespaces, AnotherUnitAnsweringForTheNameIsReachedWithItsOwnId) {
    // The relay takes the first valid answer; telling the units apart by id is the page's work.
    Computer::Place(false, true);
    unit().Configure(R"({"id":"torvik-ats-ffffff","mdns_name":"torvik-ats-a1b2c3"})");
    Reply reply = PostRPC(port(), rpcCall(kUnitName));
    ASSERT_EQ(reply.status, 200) << reply.body << reply.error;
    EXPECT_EQ(field(json::parse(reply.body), "/result/id"), "torvik-ats-ffffff");
    Reply own = PostRPC(port(), rpcCall("torvik-ats-ffffff.local"));
    EXPECT_EQ(own.status, 502) << own.body;
}

std::string protectedCall(const std::string& ip, const std::string& password) {
    return json::serialize(json::object{{"ip", ip},
                                        {"method", "Shelly.GetDeviceInfo"},
                                        {"auth_user", "admin"},
                                        {"auth_pass", password}});
}

bool authorized(const json::value& entry) {
    return entry.at("headers").as_object().contains("authorization");
}

// The unit's name is looked up once for the whole call: its Digest retry goes to the address that
// sent the challenge, never to whoever answers a second question.
TEST_F(InNamespaces, AProtectedCallToALocalNameAsksOnceAndRetriesWhereTheChallengeCameFrom) {
    Computer::Place(false, true);
    unit().Configure(R"({"password":"pw"})");
    Reply reply = PostRPC(port(), protectedCall(kUnitName, "pw"));
    ASSERT_EQ(reply.status, 200) << reply.body << reply.error;
    json::array log = unit().TakeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(authorized(log[0]));
    EXPECT_TRUE(authorized(log[1]));
    for (const auto& entry : log)
        EXPECT_EQ(field(entry, "/local"), kUnitAtHome + ":80");
    EXPECT_EQ(unit().TakeMdnsLog().size(), 1u);
}

/// A second host on the home network, at 198.51.100.72 on the unit's side of the link, that
/// answers to the unit's name with the unit's id: a device there can, since the id is public.
class NameTaker {
  public:
    static constexpr const char* kAddress = "198.51.100.72";

    NameTaker() {
        addressOnUnitSide("add");
        host_ = std::make_unique<FakeUnit>(
            std::vector<std::string>{"--netns", environment("TORVIK_NETNS_UNIT"), "--listen",
                                     std::string(kAddress) + ":80", "--mdns", kAddress});
    }
    ~NameTaker() {
        host_.reset();
        addressOnUnitSide("del");
    }
    FakeUnit& host() { return *host_; }

  private:
    static void addressOnUnitSide(const std::string& action) {
        const std::string command = "ip -n " + environment("TORVIK_NETNS_UNIT") + " address " +
                                    action + " " + kAddress + "/24 dev sta0";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    std::unique_ptr<FakeUnit> host_;
};

// Challenges are remembered by the address that gave them: the next call to the same name, when
// another host answers to it, starts without an answer to the unit's challenge.
TEST_F(InNamespaces, AnotherHostAnsweringTheNameLaterIsSentNoAnswerToTheUnitsChallenge) {
    Computer::Place(false, true);
    unit().Configure(R"({"password":"pw"})");
    ASSERT_EQ(PostRPC(port(), protectedCall(kUnitName, "pw")).status, 200);
    unit().TakeLog();
    NameTaker taker;
    unit().Configure(R"({"password":"pw","mdns_silent":true})");
    Reply reply = PostRPC(port(), protectedCall(kUnitName, "pw"));
    EXPECT_EQ(reply.status, 200) << reply.body << reply.error;
    json::array seen = taker.host().TakeLog();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(field(seen[0], "/local"), std::string(NameTaker::kAddress) + ":80");
    EXPECT_FALSE(authorized(seen[0]));
    EXPECT_TRUE(unit().TakeLog().empty());
}

TEST_F(InNamespaces, HostileAnswersAreIgnoredWithoutCrashOrHang) {
    Computer::Place(false, true);
    const std::string kinds[] = {
        "other_name", "pointer_loop", "pointer_past_end", "truncated",
        "huge",       "aaaa_only",    "zero_address",     "multicast_address"};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind);
        unit().Configure(R"({"mdns_answers":[")" + kind + R"("]})");
        Reply alone = PostRPC(port(), rpcCall(kUnitName));
        EXPECT_EQ(alone.status, 502) << alone.body << alone.error;
        EXPECT_NE(alone.body.find("nothing on this computer's networks answered"),
                  std::string::npos)
            << alone.body;
        EXPECT_LT(alone.seconds, kRelayLimitSeconds + kSlack);
        EXPECT_TRUE(unit().TakeLog().empty());
        // A valid answer after the hostile one still counts.
        unit().Configure(R"({"mdns_answers":[")" + kind + R"(","valid"]})");
        Reply then = PostRPC(port(), rpcCall(kUnitName));
        EXPECT_EQ(then.status, 200) << then.body << then.error;
        EXPECT_EQ(unit().TakeLog().size(), 1u);
        EXPECT_EQ(Fetch(port(), {}).status, 200) << "the program stopped serving";
    }
}

// Networks of the computer's own that come before the home network in the system's order (see
// "netns.sh networks"), removed again when the test ends.
class NetworksListedFirst {
  public:
    explicit NetworksListedFirst(int count) { runNetns("networks", std::to_string(count)); }
    ~NetworksListedFirst() { runNetns("networks", "0"); }
    NetworksListedFirst(const NetworksListedFirst&) = delete;
    NetworksListedFirst& operator=(const NetworksListedFirst&) = delete;
};

std::size_t openDescriptors(pid_t pid) {
    const auto folder = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        ++count;
    return count;
}

TEST_F(InNamespaces, ALocalNameIsAskedOnTheHomeNetworkListedAfterManyOthers) {
    Computer::Place(false, true);
    // The home network is listed after 40 others: every network is asked.
    NetworksListedFirst networks(40);
    Reply reply = PostRPC(port(), rpcCall(kUnitName));
    ASSERT_EQ(reply.status, 200) << reply.body << reply.error;
    json::array log = unit().TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(field(log[0], "/local"), kUnitAtHome + ":80");
}

TEST_F(InNamespaces, ASearchHoldsOneSocketHoweverManyNetworks) {
    if (underWine())
        GTEST_SKIP() << "the descriptors are Wine's";
    Computer::Place(false, true);
    NetworksListedFirst networks(40);
    const std::size_t before = openDescriptors(process().Pid());
    constexpr int kSearches = 4;
    std::vector<std::thread> searches;
    for (int i = 0; i < kSearches; ++i)
        searches.emplace_back([] { PostRPC(port(), rpcCall("nobody-here.local")); });
    // The most seen while the searches run (each some 5 s): the page's connection and one socket
    // for each search.
    std::size_t most = before;
    const auto until = Clock::now() + 3s;
    while (Clock::now() < until) {
        most = std::max(most, openDescriptors(process().Pid()));
        std::this_thread::sleep_for(50ms);
    }
    for (auto& search : searches)
        search.join();
    EXPECT_GE(most, before + kSearches) << "the searches were not seen under way";
    EXPECT_LE(most, before + 2 * kSearches);
}

std::vector<std::string> repeated(const std::string& kind, int times) {
    return std::vector<std::string>(static_cast<std::size_t>(times), kind);
}

const std::string kStranger =
    "203.0.113.250"; // "netns.sh stranger": on none of the computer's networks

TEST_F(InNamespaces, JunkAfterTheFirstQuestionDoesNotHideTheAnswerToTheNext) {
    Computer::Place(false, true);
    runNetns("stranger", "add");
    const struct {
        std::string what;
        std::vector<std::string> first;
    } cases[] = {
        {"from the home network", repeated("other_name", 70)},
        {"from off the computer's networks", repeated("valid@" + kStranger + ":5353", 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unit().Configure(
            json::serialize(json::object{{"mdns_first_answers", json::value_from(c.first)}}));
        Reply reply = PostRPC(port(), rpcCall(kUnitName));
        EXPECT_EQ(reply.status, 200) << reply.body << reply.error;
        EXPECT_GT(reply.seconds, 0.8) << "answered before the second question";
        EXPECT_EQ(unit().TakeLog().size(), 1u);
    }
    runNetns("stranger", "remove");
}

TEST_F(InNamespaces, AnAnswerFromAPortOtherThanTheMulticastOneIsIgnored) {
    Computer::Place(false, true);
    // RFC 6762 §6: a response whose source port is not 5353 is silently ignored.
    const std::string otherPort = "valid@" + kUnitAtHome + ":5354";
    const std::string anyPort = "valid@" + kUnitAtHome + ":0";
    const struct {
        std::vector<std::string> answers;
        int status;
    } cases[] = {
        {{otherPort}, 502},
        {{anyPort}, 502},
        {{otherPort, "valid"}, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(json::serialize(json::value_from(c.answers)));
        unit().Configure(
            json::serialize(json::object{{"mdns_answers", json::value_from(c.answers)}}));
        Reply reply = PostRPC(port(), rpcCall(kUnitName));
        EXPECT_EQ(reply.status, c.status) << reply.body << reply.error;
        if (c.status == 502) {
            EXPECT_NE(reply.body.find("nothing on this computer's networks answered"),
                      std::string::npos)
                << reply.body;
        }
        EXPECT_EQ(unit().TakeLog().size(), c.status == 200 ? 1u : 0u);
    }
}

// A page closed while its calls search for a name has gone, and so have their searches: the
// calls it left (each search would last some 5 s, more than may run at once) leave the page's
// next call the search it needs.
TEST_F(InNamespaces, CallsWhosePageLeftGiveBackTheirSearchesAtOnce) {
    Computer::Place(false, true);
    constexpr int kLeftCalls = 20;
    const std::string body = rpcCall("torvik-ats-ffffff.local");
    const std::string request = "POST /api/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    std::vector<std::unique_ptr<RawConnection>> left;
    for (int i = 0; i < kLeftCalls; ++i) {
        left.push_back(std::make_unique<RawConnection>(port()));
        ASSERT_TRUE(left.back()->Send(request));
    }
    std::this_thread::sleep_for(500ms); // their searches are under way
    left.clear();                       // the page is closed
    std::this_thread::sleep_for(500ms); // a moment for the program to see it, far below 5 s
    Reply reply = PostRPC(port(), rpcCall(kUnitName));
    EXPECT_EQ(reply.status, 200) << reply.body << reply.error;
    EXPECT_LT(reply.seconds, kRelayLimitSeconds + kSlack);
    EXPECT_EQ(unit().TakeLog().size(), 1u);
}

TEST(InterruptDuringASearch, EndsTheProgramWithinThreeSeconds) {
    ASSERT_FALSE(environment("TORVIK_NETNS").empty())
        << "run this suite through tests/netns/netns.sh run -- netns_test";
    Computer::Place(false, true);
    Program program;
    ASSERT_NE(program.Port(), 0);
    Reply reply;
    std::thread search([&] { reply = PostRPC(program.Port(), rpcCall("nobody-here.local")); });
    std::this_thread::sleep_for(500ms);
    const auto start = Clock::now();
    program.process().Signal(SIGINT);
    auto status = program.process().WaitExit(10s);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    search.join();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    // The search alone would take 4.5 s more; the shutdown waits for it 3 s at most.
    EXPECT_LT(took, 3.8);
    EXPECT_NE(program.process().Stdout().find("\n  Shutting down...\n"), std::string::npos);
    EXPECT_EQ(program.process().Stderr(), "");
}

} // namespace

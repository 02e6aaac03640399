// Joining the unit's Wi-Fi end to end, in the namespaces of tests/netns: the fake NetworkManager's
// activation of "TORVIK-ATS" moves the computer from the home network onto the unit's, its end
// moves it back. The computer starts at home, joins, reaches the unit at its own address, leaves,
// and finds the unit at home by its name. Run through netns.sh (root): without it, it fails.
#include <fixtures.hpp>
#include <private_bus.hpp>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

using namespace testing_support;
namespace json = boost::json;

constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kJoinWait = std::chrono::seconds(20);
const std::string kUnitID = "torvik-ats-a1b2c3";
const std::string kUnitOnOwnNetwork = "192.0.2.1";
const std::string kUnitAtHome = "198.51.100.71";
const std::string kComputerOnUnitNetwork = "192.0.2.2";
const std::string kComputerAtHome = "198.51.100.10";

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "netns.sh computer NAME ACTION NETWORK" for this run, as a shell command.
std::string moveComputer(const std::string& action, const std::string& network) {
    return environment("TORVIK_NETNS_SCRIPT") + " computer " + environment("TORVIK_NETNS") + " " +
           action + " " + network;
}

std::string quoted(const std::string& text) {
    return json::serialize(json::value(text));
}

// The fake NetworkManager whose activation switches the computer to the unit's network, and
// whose end switches it back home, as a real Wi-Fi adapter would.
std::unique_ptr<Process> startManager(const PrivateBus& bus, const std::string& outcome) {
    const std::string onJoin =
        moveComputer("leave", "home") + " && " + moveComputer("join", "unit");
    const std::string onLeave =
        moveComputer("leave", "unit") + " && " + moveComputer("join", "home");
    const std::string parameters = "{\"outcome\":" + quoted(outcome) +
                                   ",\"onJoin\":" + quoted(onJoin) +
                                   ",\"onLeave\":" + quoted(onLeave) + "}";
    auto manager = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(),
                                 "/usr/bin/python3", "-m", "dbusmock", "-l", "/dev/null",
                                 "--template", TORVIK_FAKE_NETWORK_MANAGER, "-p", parameters});
    EXPECT_TRUE(manager->WaitForOutput("ready ", kStartLimit)) << manager->Stderr();
    return manager;
}

std::vector<std::string> computerAddresses(unsigned short port) {
    Reply reply = Fetch(port, Call("GET", "/api/network"));
    std::vector<std::string> addresses;
    const json::value answer = json::parse(reply.body);
    for (const auto& entry : answer.at("addresses").as_array())
        addresses.emplace_back(entry.at("address").as_string());
    return addresses;
}

json::object awaitJoin(unsigned short port) {
    const auto until = std::chrono::steady_clock::now() + kJoinWait;
    for (;;) {
        Reply reply = Fetch(port, Call("GET", "/api/wifi"));
        json::object state = json::parse(reply.body).as_object();
        if (!state["joining"].as_bool() || std::chrono::steady_clock::now() > until)
            return state;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

std::string unitIDAt(unsigned short port, const std::string& ip) {
    Reply reply = PostRPC(port, "{\"ip\":" + quoted(ip) + ",\"method\":\"Shelly.GetDeviceInfo\"}");
    if (reply.status != 200)
        return "";
    const json::value answer = json::parse(reply.body);
    const auto* id = answer.as_object().if_contains("result");
    return id && id->is_object() && id->as_object().contains("id")
               ? std::string(id->as_object().at("id").as_string())
               : "";
}

class WifiInNamespaces : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(environment("TORVIK_NETNS").empty())
            << "run this suite through tests/netns/netns.sh run -- wifi_test";
        // The computer starts at home, off the unit's network.
        ASSERT_EQ(
            std::system(
                (moveComputer("leave", "unit") + " && " + moveComputer("join", "home")).c_str()),
            0);
        unit_ = std::make_unique<FakeUnit>(std::vector<std::string>{
            "--netns", environment("TORVIK_NETNS_UNIT"), "--listen", kUnitOnOwnNetwork + ":80",
            "--listen", kUnitAtHome + ":80", "--mdns", kUnitAtHome});
    }
    void TearDown() override {
        // Back as netns.sh left it: on the unit's network only.
        std::system((moveComputer("leave", "home") + " 2>/dev/null; " +
                     moveComputer("join", "unit") + " 2>/dev/null")
                        .c_str());
    }
    std::unique_ptr<FakeUnit> unit_;
};

TEST_F(WifiInNamespaces, JoinsTheUnitsNetworkThenGoesHomeWhereTheUnitIsFoundByName) {
    PrivateBus bus;
    auto manager = startManager(bus, "activate");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
    Program program;
    const unsigned short port = program.Port();
    ASSERT_NE(port, 0);
    EXPECT_EQ(computerAddresses(port), std::vector<std::string>{kComputerAtHome});

    ASSERT_EQ(
        Fetch(port, Call("POST", "/api/wifi/join", "{\"password\":\"sw0rdfish-TA-1\"}")).status,
        202);
    json::object state = awaitJoin(port);
    ASSERT_EQ(state["joined"], true) << json::serialize(state) << manager->Stdout();
    EXPECT_EQ(computerAddresses(port), std::vector<std::string>{kComputerOnUnitNetwork});
    EXPECT_EQ(unitIDAt(port, kUnitOnOwnNetwork), kUnitID);

    Reply left = Fetch(port, Call("POST", "/api/wifi/leave"));
    EXPECT_EQ(left.status, 200) << left.body;
    EXPECT_EQ(computerAddresses(port), std::vector<std::string>{kComputerAtHome});
    EXPECT_EQ(unitIDAt(port, kUnitOnOwnNetwork), "");
    // The search at home by name, as the page runs it after the change.
    EXPECT_EQ(unitIDAt(port, kUnitID + ".local"), kUnitID);
}

TEST_F(WifiInNamespaces, AProgramEndedWhileOnTheUnitsNetworkLeavesTheComputerAtHome) {
    PrivateBus bus;
    auto manager = startManager(bus, "activate");
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
    auto program = std::make_unique<Program>();
    const unsigned short port = program->Port();
    ASSERT_EQ(
        Fetch(port, Call("POST", "/api/wifi/join", "{\"password\":\"sw0rdfish-TA-1\"}")).status,
        202);
    ASSERT_EQ(awaitJoin(port)["joined"], true);
    program->process().Signal(SIGKILL);
    program->process().WaitExit(std::chrono::seconds(10));
    // NetworkManager drops the connection bound to the program: the computer is home again.
    EXPECT_TRUE(manager->WaitForOutput("its client left the bus", kStartLimit));
    Program next;
    EXPECT_EQ(computerAddresses(next.Port()), std::vector<std::string>{kComputerAtHome});
}

} // namespace

// Joining the unit's Wi-Fi through the real program, with a fake NetworkManager (python-dbusmock)
// on a bus of the test's own: nothing here reaches the machine's Wi-Fi, NetworkManager or system
// bus. The program finds that bus through DBUS_SYSTEM_BUS_ADDRESS.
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

// The longest wait for the fake's start and for any line the tests expect it to print.
constexpr auto kStartLimit = std::chrono::seconds(30);
// Far beyond any join of the fake, far below a join's own limit of 30 s.
constexpr auto kJoinWait = std::chrono::seconds(20);
// A passphrase every join takes; the refusal checks search answers and the console for its
// "sw0rdfish" part.
constexpr const char* kPassphrase = "sw0rdfish-TA-1";

/// The fake NetworkManager on `bus`, with the template's parameters (see the template).
class FakeNetworkManager {
  public:
    // The private bus is handed to dbusmock as its session bus, and the program is not started
    // until the template prints its "ready " line.
    FakeNetworkManager(const PrivateBus& bus, const std::string& parameters)
        : process_({"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(), "/usr/bin/python3",
                    "-m", "dbusmock", "-l", "/dev/null", "--template", TORVIK_FAKE_NETWORK_MANAGER,
                    "-p", parameters}) {
        EXPECT_TRUE(process_.WaitForOutput("ready ", kStartLimit)) << process_.Stderr();
    }
    Process& process() { return process_; }
    /// The settings and options of every AddAndActivateConnection2 so far, in order.
    std::vector<json::object> Activations() {
        // Each call waits the full 100 ms unless that byte turns up, so each call costs that long.
        process_.WaitForOutput("\x01", std::chrono::milliseconds(100)); // reads what is there
        std::vector<json::object> found;
        const std::string& out = process_.Stdout();
        const std::string marker = "AddAndActivateConnection2 ";
        // Each "AddAndActivateConnection2 " followed by JSON to the line's end is one activation;
        // searching on from at + 1 finds every later one.
        for (auto at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
            const auto start = at + marker.size();
            found.push_back(
                json::parse(out.substr(start, out.find('\n', start) - start)).as_object());
        }
        return found;
    }
    // Counts every occurrence of the text in all output so far, not per line.
    int Count(const std::string& line) {
        process_.WaitForOutput("\x01", std::chrono::milliseconds(100));
        int count = 0;
        const std::string& out = process_.Stdout();
        for (auto at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ++count;
        return count;
    }

  private:
    Process process_;
};

/// The program pointed at `busAddress`, with a join limit of `limitSeconds`.
std::unique_ptr<Program> startProgram(const std::string& busAddress, int limitSeconds = 30) {
    // Set in this process before the program starts, so each later startProgram overwrites what an
    // earlier one set.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", busAddress.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
    // The limit comes back as limitSeconds, so a 2 s limit lets the timed_out case end well within
    // kJoinWait.
    setenv("TORVIK_TEST_JOIN_LIMIT_SECONDS", std::to_string(limitSeconds).c_str(), 1);
    auto program = std::make_unique<Program>();
    EXPECT_NE(program->Port(), 0);
    return program;
}

// Each state read also checks the status and the JSON content type; a body that is not JSON makes
// json::parse throw.
json::object getWifi(unsigned short port) {
    Reply reply = Fetch(port, Call("GET", "/api/wifi"));
    EXPECT_EQ(reply.status, 200) << reply.body << reply.error;
    EXPECT_EQ(reply.headers["content-type"], "application/json");
    return json::parse(reply.body).as_object();
}

Reply postJoin(unsigned short port, const std::string& body) {
    return Fetch(port,
                 Call("POST", "/api/wifi/join", body, {{"Content-Type", "application/json"}}));
}

std::string joinBody(const std::string& passphrase) {
    // Serialising through JSON quotes and escapes the passphrase, so its quotes and backslashes
    // reach the program as its own characters.
    return "{\"password\":" + json::serialize(json::value(passphrase)) + "}";
}

/// GET "/api/wifi" until no join is under way; its last answer.
json::object awaitJoin(unsigned short port) {
    // Polls every 200 ms while "joining" is true; after kJoinWait the last state is returned still
    // joining, for the caller's expectations to judge.
    const auto until = std::chrono::steady_clock::now() + kJoinWait;
    json::object state = getWifi(port);
    while (state["joining"].as_bool() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state = getWifi(port);
    }
    return state;
}

// Strings come back bare, anything else serialised, so a missing reason, which operator[] inserts
// as null, compares as "null" instead of throwing.
std::string text(const json::value& value) {
    return value.is_string() ? std::string(value.as_string()) : json::serialize(value);
}

TEST(Wifi, TellsWhetherJoiningIsAvailableAndWhyNot) {
    const struct {
        // Empty parameters leave the fake with its adapter and radio on; with no fake at all
        // nothing answers on the bus, which the program reports as "unavailable".
        const char* parameters; // nullptr: no NetworkManager on the bus
        bool available;
        const char* reason;
    } cases[] = {
        {"{}", true, ""},
        {R"({"wifi": false})", false, "no_adapter"},
        {R"({"radio": false})", false, "wifi_off"},
        {nullptr, false, "unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters ? c.parameters : "no NetworkManager");
        // A new bus, fake and program for each case, so no case sees another's state.
        PrivateBus bus;
        std::unique_ptr<FakeNetworkManager> manager;
        if (c.parameters)
            manager = std::make_unique<FakeNetworkManager>(bus, c.parameters);
        auto program = startProgram(bus.Address());
        json::object state = getWifi(program->Port());
        EXPECT_EQ(state["available"].as_bool(), c.available) << json::serialize(state);
        EXPECT_EQ(state["network"], "TORVIK-ATS");
        // The default limit of startProgram.
        EXPECT_EQ(state["limitSeconds"], 30);
        EXPECT_EQ(state["joining"], false);
        EXPECT_EQ(state["joined"], false);
        // No join has been tried yet, so lastJoin is null.
        EXPECT_TRUE(state["lastJoin"].is_null());
        if (!c.available) {
            EXPECT_EQ(text(state["reason"]), c.reason);
            EXPECT_TRUE(state["error"].is_string());
        }
    }
}

TEST(Wifi, NotOfferedWithoutASystemBusAndNothingBreaks) {
    // No bus at this address; under Wine (TORVIK_PROGRAM) there is no Wi-Fi adapter instead.
    auto program = startProgram("unix:path=/nonexistent/torvik-bus");
    json::object state = getWifi(program->Port());
    EXPECT_EQ(state["available"], false);
    EXPECT_TRUE(state["reason"] == "unavailable" || state["reason"] == "no_adapter")
        << json::serialize(state);
    // A join is accepted as started even with nothing to join through; it then fails, and its
    // reason is the availability reason.
    EXPECT_EQ(postJoin(program->Port(), joinBody(kPassphrase)).status, 202);
    state = awaitJoin(program->Port());
    EXPECT_EQ(state["lastJoin"].as_object()["joined"], false);
    EXPECT_EQ(state["lastJoin"].as_object()["reason"], state["reason"]);
    Reply leave = Fetch(program->Port(), Call("POST", "/api/wifi/leave"));
    // With no join made, a leave is refused as not_joined.
    EXPECT_EQ(leave.status, 409);
    EXPECT_EQ(json::parse(leave.body).as_object()["reason"], "not_joined");
    // The rest of the API keeps answering.
    EXPECT_EQ(Fetch(program->Port(), Call("GET", "/api/network")).status, 200);
}

TEST(Wifi, JoinsOnlyTheUnitsNetworkUnsavedAndBoundToTheProgramThenLeavesIt) {
    PrivateBus bus;
    FakeNetworkManager manager(bus, R"({"outcome": "activate"})");
    auto program = startProgram(bus.Address());

    Reply started = postJoin(program->Port(), joinBody(kPassphrase));
    ASSERT_EQ(started.status, 202) << started.body;
    json::object answer = json::parse(started.body).as_object();
    EXPECT_EQ(answer["joining"], true);
    EXPECT_EQ(answer["network"], "TORVIK-ATS");
    json::object state = awaitJoin(program->Port());
    EXPECT_EQ(state["joined"], true) << json::serialize(state);
    // A successful lastJoin holds only joined:true, with no reason or error.
    EXPECT_EQ(state["lastJoin"], json::parse(R"({"joined":true})"));

    auto activations = manager.Activations();
    // One join, one activation.
    ASSERT_EQ(activations.size(), 1u);
    json::object& settings = activations[0]["settings"].as_object();
    EXPECT_EQ(settings["connection"].as_object()["id"], "TORVIK-ATS");
    EXPECT_EQ(settings["connection"].as_object()["type"], "802-11-wireless");
    EXPECT_EQ(settings["802-11-wireless"].as_object()["ssid"], "TORVIK-ATS");
    EXPECT_EQ(settings["802-11-wireless"].as_object()["mode"], "infrastructure");
    EXPECT_EQ(settings["802-11-wireless-security"].as_object()["key-mgmt"], "wpa-psk");
    EXPECT_EQ(settings["802-11-wireless-security"].as_object()["psk"], kPassphrase);
    EXPECT_EQ(settings["ipv4"].as_object()["method"], "auto");
    EXPECT_EQ(activations[0]["device"], "/org/freedesktop/NetworkManager/Devices/wlan0");
    // persist volatile keeps the connection from being saved, and bind-activation dbus-client ties
    // it to the program's bus connection, so it ends when the program leaves the bus.
    EXPECT_EQ(activations[0]["options"],
              json::parse(R"({"persist":"volatile","bind-activation":"dbus-client"})"));

    Reply left = Fetch(program->Port(), Call("POST", "/api/wifi/leave"));
    EXPECT_EQ(left.status, 200) << left.body;
    EXPECT_EQ(json::parse(left.body), json::parse(R"({"left":true})"));
    // The leave deactivates once, and the fake records the connection's end once.
    EXPECT_EQ(manager.Count("DeactivateConnection "), 1);
    EXPECT_EQ(manager.Count("ended "), 1);
    // Left once: a second leave asks the system nothing.
    Reply again = Fetch(program->Port(), Call("POST", "/api/wifi/leave"));
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(json::parse(again.body).as_object()["reason"], "not_joined");
    EXPECT_EQ(manager.Count("DeactivateConnection "), 1);
    EXPECT_EQ(getWifi(program->Port())["joined"], false);
}

TEST(Wifi, AFailedJoinNamesItsReasonAndLeavesNothingBehind) {
    const struct {
        // "never" gets a 2 s limit so its timeout comes well within kJoinWait; the other cases
        // keep the default.
        const char* parameters;
        const char* reason;
        int limitSeconds;
    } cases[] = {
        {R"({"outcome": "wrong_password"})", "wrong_password", 30},
        {R"({"outcome": "not_found"})", "not_in_range", 30},
        {R"({"outcome": "never"})", "timed_out", 2},
        {R"({"wifi": false})", "no_adapter", 30},
        {R"({"radio": false})", "wifi_off", 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters);
        PrivateBus bus;
        FakeNetworkManager manager(bus, c.parameters);
        auto program = startProgram(bus.Address(), c.limitSeconds);
        Reply started = postJoin(program->Port(), joinBody(kPassphrase));
        ASSERT_EQ(started.status, 202) << started.body;
        // The started answer reports the limit in force.
        EXPECT_EQ(json::parse(started.body).as_object()["limitSeconds"], c.limitSeconds);
        json::object state = awaitJoin(program->Port());
        EXPECT_EQ(state["joined"], false);
        json::object last = state["lastJoin"].as_object();
        EXPECT_EQ(last["joined"], false);
        EXPECT_EQ(text(last["reason"]), c.reason) << json::serialize(state);
        EXPECT_TRUE(last["error"].is_string());
        // Whatever NetworkManager started is over: ended by it, or by the program at the limit.
        EXPECT_EQ(manager.Count("ended "), manager.Count("AddAndActivateConnection2 "));
        Reply leave = Fetch(program->Port(), Call("POST", "/api/wifi/leave"));
        // A failed join leaves nothing to leave.
        EXPECT_EQ(json::parse(leave.body).as_object()["reason"], "not_joined");
    }
}

TEST(Wifi, OneJoinAtATime) {
    PrivateBus bus;
    FakeNetworkManager manager(bus, R"({"outcome": "never"})");
    // A 3 s limit with an outcome that never completes keeps the first join under way through the
    // next requests, then lets awaitJoin finish.
    auto program = startProgram(bus.Address(), 3);
    EXPECT_EQ(postJoin(program->Port(), joinBody(kPassphrase)).status, 202);
    Reply second = postJoin(program->Port(), joinBody(kPassphrase));
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(json::parse(second.body).as_object()["reason"], "busy");
    Reply leave = Fetch(program->Port(), Call("POST", "/api/wifi/leave"));
    EXPECT_EQ(leave.status, 409);
    // A leave during a join is refused as busy, not as not_joined.
    EXPECT_EQ(json::parse(leave.body).as_object()["reason"], "busy");
    EXPECT_EQ(getWifi(program->Port())["joining"], true);
    awaitJoin(program->Port());
    // The refused second join never reached the manager.
    EXPECT_EQ(manager.Activations().size(), 1u);
}

TEST(Wifi, AProgramEndedDuringAJoinEndsAtOnceAndItsConnectionGoesWithIt) {
    for (int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        PrivateBus bus;
        FakeNetworkManager manager(bus, R"({"outcome": "never"})");
        auto program = startProgram(bus.Address());
        ASSERT_EQ(postJoin(program->Port(), joinBody(kPassphrase)).status, 202);
        // The signal waits until the fake has the activation, so the connection exists when the
        // program ends.
        ASSERT_TRUE(manager.process().WaitForOutput("AddAndActivateConnection2 ", kStartLimit));
        program->process().Signal(signal);
        // Ctrl+C ends the program within its 3 s shutdown, never after the join's 30 s.
        EXPECT_TRUE(program->process().WaitExit(std::chrono::seconds(12)).has_value());
        // The fake prints this when the bound client drops off the bus; with SIGKILL the program
        // runs no cleanup, so only that binding ends the connection.
        EXPECT_TRUE(manager.process().WaitForOutput("its client left the bus", kStartLimit))
            << manager.process().Stdout();
    }
}

TEST(Wifi, HostileRequestsAreRefusedAndThePasswordReachesTheSystemIntact) {
    PrivateBus bus;
    FakeNetworkManager manager(bus, R"({"outcome": "activate"})");
    auto program = startProgram(bus.Address());
    const unsigned short port = program->Port();
    // A refusal names its reason; a started join names the psk the fake must receive, byte for
    // byte.
    const struct {
        std::string body;
        int status;
        std::string reason;   // of a refusal
        std::string received; // the psk NetworkManager gets, for a join that starts
    } cases[] = {
        {joinBody("quote\"d 'single' pass"), 202, "", "quote\"d 'single' pass"},
        {joinBody("<angle>&amp;</angle>"), 202, "", "<angle>&amp;</angle>"},
        {joinBody(std::string(63, '~')), 202, "", std::string(63, '~')},
        {joinBody(std::string(64, 'E')), 202, "", std::string(64, 'E')},
        {joinBody(std::string(7, 'p')), 400, "invalid_password", ""},
        {joinBody(std::string(64, 'p')), 400, "invalid_password", ""},
        {joinBody(std::string(65, 'e')), 400, "invalid_password", ""},
        {joinBody("caf\xC3\xA9-password"), 400, "invalid_password", ""},
        {R"({"password":"nul\u0000password"})", 400, "invalid_password", ""},
        {joinBody(std::string(70000, 'p')), 400, "invalid_password", ""},
        {R"({"password":"sw0rdfish","ssid":"HOME-NETWORK"})", 400, "unexpected_field", ""},
        {R"({"network":"HOME-NETWORK","password":"sw0rdfish"})", 400, "unexpected_field", ""},
        {R"({"password":12345678})", 400, "bad_request", ""},
        {"password=sw0rdfish", 400, "bad_request", ""},
    };
    // The psk of every started join, in order, matched one to one with the fake's activations
    // below.
    std::vector<std::string> received;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 100));
        Reply reply = postJoin(port, c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        json::object answer = json::parse(reply.body).as_object();
        // Refusals must not echo the body; several refused bodies hold "sw0rdfish".
        if (c.status != 202) {
            EXPECT_EQ(text(answer["reason"]), c.reason);
            EXPECT_EQ(reply.body.find("sw0rdfish"), std::string::npos);
            continue;
        }
        received.push_back(c.received);
        // Each started join is waited out first, since a join made while another runs is refused
        // as busy.
        EXPECT_EQ(awaitJoin(port)["lastJoin"].as_object()["joined"], true);
    }
    auto activations = manager.Activations();
    ASSERT_EQ(activations.size(), received.size());
    for (std::size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(text(activations[i]["settings"]
                           .as_object()["802-11-wireless-security"]
                           .as_object()["psk"]),
                  received[i]);

    // Another origin, another host, another method: refused before the body is read.
    const struct {
        // A state read with a foreign Host is refused too, not only joins and leaves.
        Call call;
        int status;
    } refusals[] = {
        {Call("POST", "/api/wifi/join", joinBody(kPassphrase), {{"Origin", "http://example.com"}}),
         403},
        {Call("POST", "/api/wifi/join", joinBody(kPassphrase), {{"Host", "example.com"}}), 403},
        {Call("POST", "/api/wifi/leave", "", {{"Origin", "http://localhost.example.com"}}), 403},
        {Call("GET", "/api/wifi", "", {{"Host", "192.0.2.1"}}), 403},
        {Call("GET", "/api/wifi/join"), 405},
        {Call("POST", "/api/wifi", joinBody(kPassphrase)), 405},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.call.method + " " + r.call.target);
        EXPECT_EQ(Fetch(port, r.call).status, r.status);
    }
    // None of the refused requests reached the manager.
    EXPECT_EQ(manager.Activations().size(), received.size());

    // No password is ever shown on the program's console.
    program->process().Signal(SIGINT);
    // Waiting for the exit makes the console output complete before it is searched.
    program->process().WaitExit(std::chrono::seconds(12));
    const std::string console = program->process().Stdout() + program->process().Stderr();
    for (const std::string& passphrase : received)
        EXPECT_EQ(console.find(passphrase), std::string::npos);
    // Also covers the passphrases of refused bodies and of kPassphrase, which share that text.
    EXPECT_EQ(console.find("sw0rdfish"), std::string::npos);
}

} // namespace

// Calls that name their unit: the names go to the system's lookup, which may hang, and a hanging
// lookup costs neither the call's limit, nor the other calls, nor the program's shutdown.
#include <fixtures.hpp>
#include <raw_connection.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The program with the name lookup of tests/support/slow_lookup.cpp in place of the system's:
// names under "hang.test" never resolve, and every name looked up is logged.
class SlowNames : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/torvik-lookups-XXXXXX";
        folder_ = mkdtemp(pattern);
        unit_ = std::make_unique<FakeUnit>();
        setenv("LD_PRELOAD", TORVIK_SLOW_LOOKUP_PATH, 1);
        setenv("TORVIK_LOOKUP_LOG", (folder_ / "names").c_str(), 1);
        // The sanitizer's runtime would otherwise insist on being loaded first.
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        program_ = std::make_unique<Program>();
        unsetenv("LD_PRELOAD");
        unsetenv("TORVIK_LOOKUP_LOG");
        unsetenv("ASAN_OPTIONS");
        ASSERT_NE(program_->Port(), 0);
    }
    void TearDown() override {
        program_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string namesLookedUp() const {
        std::ifstream file(folder_ / "names");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    std::filesystem::path folder_;
    std::unique_ptr<FakeUnit> unit_;
    std::unique_ptr<Program> program_;
};

TEST_F(SlowNames, NumericAddressesNeverGoToTheNameLookup) {
    EXPECT_EQ(PostRPC(program_->Port(), CallBody(unit_->Address())).status, 200);
    const std::string ipv6 = "[::1]:" + std::to_string(ClosedPort());
    EXPECT_EQ(PostRPC(program_->Port(), CallBody(ipv6)).status, 502);
    EXPECT_EQ(
        PostRPC(program_->Port(), CallBody("localhost:" + std::to_string(unit_->Port()))).status,
        200);
    EXPECT_EQ(namesLookedUp(), "localhost\n"); // the lookup is in place, and only names reach it
}

TEST_F(SlowNames, AHangingLookupGives502WithinTheExchangeLimit) {
    Call call{"POST", "/api/rpc", CallBody("unit.hang.test")};
    call.timeout = 20s;
    Reply reply = Fetch(program_->Port(), call);
    EXPECT_EQ(reply.status, 502) << reply.error;
    EXPECT_NE(reply.body.find("no answer within 8 s"), std::string::npos) << reply.body;
    EXPECT_GT(reply.seconds, 7.5);
    EXPECT_LT(reply.seconds, 11.0);
    // Meanwhile and after, the program serves as before.
    EXPECT_EQ(PostRPC(program_->Port(), CallBody(unit_->Address())).status, 200);
}

TEST_F(SlowNames, AnInterruptDuringAHangingLookupEndsTheProgramInTime) {
    std::vector<std::unique_ptr<RawConnection>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(std::make_unique<RawConnection>(program_->Port()));
        ASSERT_TRUE(calls.back()->Send(
            RPCRequestBytes(CallBody("unit" + std::to_string(i) + ".hang.test"))));
    }
    std::this_thread::sleep_for(1s); // every lookup is under way by now
    auto start = Clock::now();
    program_->process().Signal(SIGINT);
    auto status = program_->process().WaitExit(10s);
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_LT(took, 3.8);
}

// Calls for one name share its lookup: one that hangs holds one of the few lookup threads
// however often it is asked for, and calls by other names still go through.
TEST_F(SlowNames, CallsForAHangingNameShareOneLookup) {
    std::vector<std::unique_ptr<RawConnection>> calls;
    for (int i = 0; i < 20; ++i) {
        calls.push_back(std::make_unique<RawConnection>(program_->Port()));
        ASSERT_TRUE(calls.back()->Send(RPCRequestBytes(CallBody("unit.hang.test"))));
    }
    std::this_thread::sleep_for(1s); // every call is waiting for the name by now
    Reply reply = PostRPC(program_->Port(), CallBody("localhost:" + std::to_string(unit_->Port())));
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_LT(reply.seconds, 4.0);
}

// With every lookup thread taken, a call by name waits for one within its own limit: here the
// lookups under way end after 2 s, and the call goes through after them.
TEST_F(SlowNames, ACallByNameWaitsForALookupSlotToFree) {
    const std::string port = std::to_string(unit_->Port());
    std::vector<std::unique_ptr<RawConnection>> calls;
    for (int i = 0; i < 16; ++i) {
        calls.push_back(std::make_unique<RawConnection>(program_->Port()));
        ASSERT_TRUE(calls.back()->Send(
            RPCRequestBytes(CallBody("unit" + std::to_string(i) + ".slow.test:" + port))));
    }
    std::this_thread::sleep_for(500ms); // every slow lookup is under way by now
    Reply reply = PostRPC(program_->Port(), CallBody("localhost:" + port));
    EXPECT_EQ(reply.status, 200) << reply.body;
    for (auto& slow : calls)
        EXPECT_TRUE(slow->ReadUntilClosed(15s).starts_with("HTTP/1.1 200 "));
}

TEST_F(SlowNames, WhenNoLookupSlotFreesInTimeTheCallGetsA502ThatSaysWhy) {
    std::vector<std::unique_ptr<RawConnection>> calls;
    for (int i = 0; i < 16; ++i) {
        calls.push_back(std::make_unique<RawConnection>(program_->Port()));
        ASSERT_TRUE(calls.back()->Send(
            RPCRequestBytes(CallBody("unit" + std::to_string(i) + ".hang.test"))));
    }
    std::this_thread::sleep_for(1s); // every lookup thread hangs by now
    Call call{"POST", "/api/rpc", CallBody("localhost:" + std::to_string(unit_->Port()))};
    call.timeout = 20s;
    Reply reply = Fetch(program_->Port(), call);
    EXPECT_EQ(reply.status, 502) << reply.error;
    EXPECT_NE(reply.body.find("no name lookup could start within 8 s"), std::string::npos)
        << reply.body;
    EXPECT_GT(reply.seconds, 7.5);
    EXPECT_LT(reply.seconds, 11.0);
}

} // namespace

// Hostile peers on both sides of the program: it must refuse them, stay up, keep answering, and
// give back every descriptor and most memory they cost.
#include <fixtures.hpp>
#include <raw_connection.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

std::string rpcPost(const std::string& body) {
    return "POST /api/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
           "Connection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class Hostile : public ProgramAndUnit {
  protected:
    static void expectStillServing() {
        Reply page = Fetch(port(), {});
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("TORVIK ATS Setup"), std::string::npos);
    }
    static std::string call() {
        return R"({"ip":")" + unit().Address() + R"(","method":"Shelly.GetDeviceInfo"})";
    }
    // Descriptors settle once the program has seen every connection close.
    static int settledDescriptors(int expected) {
        int count = process().OpenDescriptors();
        for (int i = 0; i < 50 && count != expected; ++i) {
            std::this_thread::sleep_for(100ms);
            count = process().OpenDescriptors();
        }
        return count;
    }
};

TEST_F(Hostile, RequestsThatBreakTheRulesAreRefusedAndTheServerCarriesOn) {
    std::string manySegments;
    for (int i = 0; i < 10000; ++i)
        manySegments += "/a";
    std::string manyDots;
    for (int i = 0; i < 10000; ++i)
        manyDots += "/.";
    const struct {
        std::string name;
        std::string bytes;
        std::string answerStart;
    } cases[] = {
        {"garbage request line", "\x01\x02 nonsense\r\n\r\n", "HTTP/1.1 400 "},
        {"2 MiB header", "GET / HTTP/1.1\r\nX-Big: " + std::string(2 << 20, 'b') + "\r\n\r\n",
         "HTTP/1.1 431 "},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400 "},
        {"huge length", "POST /api/rpc HTTP/1.1\r\nContent-Length: 99999999999999\r\n\r\n",
         "HTTP/1.1 413 "},
        {"bad chunk", "POST /api/rpc HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nnot-hex\r\n",
         "HTTP/1.1 400 "},
        {"10,000 segments", "GET " + manySegments + " HTTP/1.1\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 "},
        {"10,000 dot segments", "GET " + manyDots + " HTTP/1.1\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 301 "},
        {"invalid UTF-8 in JSON", rpcPost("{\"ip\":\"a\xff\xfe\",\"method\":\"m\"}"),
         "HTTP/1.1 400 "},
        {"100,000-deep JSON",
         rpcPost(R"({"ip":"a","method":"m","params":)" + std::string(100000, '[')),
         "HTTP/1.1 400 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = RawExchange(port(), c.bytes, 10s);
        EXPECT_TRUE(answer.starts_with(c.answerStart)) << answer.substr(0, 120);
        expectStillServing();
    }
}

// RFC 9112 §6.1 and §5.2: a transfer coding the program does not apply, or a folded header line,
// leaves the body's end in doubt; the answer says so and the connection closes, so the bytes
// behind (here a second request) are never read as a request of their own.
TEST_F(Hostile, TransferCodingsItCannotApplyAndFoldedLinesAreRefusedAndTheConnectionClosed) {
    const std::string body = call();
    std::ostringstream size;
    size << std::hex << body.size();
    const std::string chunkedBody = size.str() + "\r\n" + body + "\r\n0\r\n\r\n";
    const std::string behind = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const struct {
        std::string name;
        std::string fields;
        std::string answerStart;
        std::size_t answers;
    } cases[] = {
        {"gzip, then chunked", "Transfer-Encoding: gzip, chunked\r\n", "HTTP/1.1 501 ", 1},
        {"chunked twice", "Transfer-Encoding: chunked, chunked\r\n", "HTTP/1.1 501 ", 1},
        {"gzip alone", "Transfer-Encoding: gzip\r\n", "HTTP/1.1 501 ", 1},
        {"two fields", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 501 ",
         1},
        {"folded coding", "Transfer-Encoding: gzip,\r\n chunked\r\n", "HTTP/1.1 400 ", 1},
        {"folded other field", "X-Note: a\r\n\tb\r\nTransfer-Encoding: chunked\r\n",
         "HTTP/1.1 400 ", 1},
        {"chunked alone, any case", "Transfer-Encoding: Chunked\r\n", "HTTP/1.1 200 ", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string request = "POST /api/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n" + c.fields +
                                    "Content-Type: application/json\r\n\r\n" + chunkedBody;
        const std::string answer = RawExchange(port(), request + behind, 10s);
        EXPECT_TRUE(answer.starts_with(c.answerStart)) << answer.substr(0, 200);
        std::size_t answers = 0;
        for (std::size_t at = answer.find("HTTP/1.1 "); at != std::string::npos;
             at = answer.find("HTTP/1.1 ", at + 1))
            ++answers;
        EXPECT_EQ(answers, c.answers) << answer.substr(0, 400);
        expectStillServing();
    }
    unit().TakeLog();
}

// Peak memory may grow by this much while a peer sends 96 MiB of one line; a buffer without a
// bound grows by all of it.
constexpr long kEndlessLineGrowthKiB = 16 * 1024;
constexpr std::size_t kEndlessLineBytes = 96u << 20;

// The parser's header and body limits cover neither chunk lines nor trailers: the read buffers
// themselves are bounded, on the page's side and the unit's.
TEST(EndlessLines, AChunkLineOrTrailerThatNeverEndsIsRefusedWithinBoundedMemory) {
    FakeUnit unit;
    Program program;
    ASSERT_NE(program.Port(), 0);
    const std::string body =
        R"({"ip":")" + unit.Address() + R"(","method":"Shelly.GetDeviceInfo"})";
    ASSERT_EQ(PostRPC(program.Port(), body).status, 200); // the program at its working size
    const long peakBefore = program.process().PeakResidentKiB();

    const struct {
        std::string name;
        std::string opening;
    } fromPage[] = {{"chunk line", "1;"}, {"trailer", "0\r\nX-Trailer: "}};
    const std::string filler(64 * 1024, 'y');
    for (const auto& c : fromPage) {
        SCOPED_TRACE(c.name);
        RawConnection client(program.Port());
        ASSERT_TRUE(client.Send("POST /api/rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n" +
                                c.opening));
        std::string answer;
        for (std::size_t sent = 0; sent < kEndlessLineBytes && answer.empty();
             sent += filler.size()) {
            if (!client.Send(filler))
                break;
            answer = client.Received();
        }
        answer += client.ReadUntilClosed(15s);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer.substr(0, 200);
    }

    for (const char* fault : {"endless_chunk_line", "endless_trailer"}) {
        SCOPED_TRACE(fault);
        unit.Configure(std::string(R"({"fault":")") + fault + "\"}");
        Reply reply = PostRPC(program.Port(), body);
        EXPECT_EQ(reply.status, 502) << reply.body.substr(0, 200);
        EXPECT_NE(reply.body.find("chunk line or trailer too long"), std::string::npos)
            << reply.body.substr(0, 200);
    }
    const long grownKiB = program.process().PeakResidentKiB() - peakBefore;
    RecordProperty("peak_growth_kib", static_cast<int>(grownKiB));
    EXPECT_LT(grownKiB, kEndlessLineGrowthKiB) << "KiB of peak memory grown";
    unit.Configure("{}");
    EXPECT_EQ(PostRPC(program.Port(), body).status, 200);
}

TEST_F(Hostile, FiveHundredIdleConnectionsDoNotDelayThePage) {
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 500; ++i) {
        idle.push_back(std::make_unique<RawConnection>(port()));
        ASSERT_TRUE(idle.back()->Connected());
    }
    Reply page = Fetch(port(), {});
    EXPECT_EQ(page.status, 200);
    EXPECT_LT(page.seconds,
              2.0); // generous: a loaded machine, not the idle connections, sets the pace
}

TEST_F(Hostile, SlowDripSendersAreCutAtTheReadLimit) {
    RawConnection drip(port());
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 's');
    auto start = Clock::now();
    std::size_t sent = 0;
    while (!drip.ClosedByPeer() && Clock::now() - start < 20s) {
        drip.Send(std::string_view(request).substr(sent % request.size(), 1));
        ++sent;
    }
    double cutAfter = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GT(cutAfter, 9.0);
    EXPECT_LT(cutAfter, 13.0);
    expectStillServing();
}

TEST_F(Hostile, BrokenUnitsLeaveNoDescriptorsOrMemoryBehind) {
    const char* faults[] = {"garbage",     "close",           "close_mid_body", "bad_length",
                            "huge_length", "endless_headers", "interim",        "endless_body"};
    auto runAll = [&] {
        for (const char* fault : faults) {
            unit().Configure(std::string(R"({"fault":")") + fault + "\"}");
            Reply reply = PostRPC(port(), call());
            EXPECT_TRUE(reply.status == 200 || reply.status == 502) << fault;
        }
        unit().Configure(R"({"redirect_status":307,"redirect_location":"/rpc"})");
        EXPECT_EQ(PostRPC(port(), call()).status, 502);
        unit().TakeLog();
    };
    // Two rounds let the allocator reach its working size: it keeps freed large blocks for reuse.
    runAll();
    runAll();
    const int descriptors = settledDescriptors(-1);
    const long residentKiB = process().ResidentKiB();
    for (int round = 0; round < 5; ++round)
        runAll();
    EXPECT_EQ(settledDescriptors(descriptors), descriptors);
#ifndef TORVIK_SANITIZED // AddressSanitizer holds freed memory back on purpose
    // The allocator may keep one largest answer's blocks (16 MiB, grown by doubling) for reuse;
    // a leak of the answers would add at least 16 MiB a round.
    EXPECT_LT(process().ResidentKiB() - residentKiB, 48 * 1024) << "KiB grown";
#else
    (void)residentKiB;
#endif
    expectStillServing();
}

TEST(Shutdown, InterruptWithTwoHundredRelayCallsInFlightEndsWithinThreeSeconds) {
    FakeUnit unit;
    unit.Configure(R"({"never_answer":true})");
    Program program;
    ASSERT_NE(program.Port(), 0);
    const std::string body =
        R"({"ip":")" + unit.Address() + R"(","method":"Shelly.GetDeviceInfo"})";
    std::vector<std::unique_ptr<RawConnection>> calls;
    for (int i = 0; i < 200; ++i) {
        calls.push_back(std::make_unique<RawConnection>(program.Port()));
        ASSERT_TRUE(calls.back()->Connected());
        ASSERT_TRUE(calls.back()->Send(rpcPost(body)));
    }
    std::this_thread::sleep_for(1s); // every call is now waiting on the unit

    auto start = Clock::now();
    program.process().Signal(SIGINT);
    auto status = program.process().WaitExit(10s);
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_LT(took, 3.8);
    EXPECT_TRUE(program.process().Stdout().ends_with("\n  Shutting down...\n"));
}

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
    std::string callTo(const std::string& ip) const {
        return R"({"ip":")" + ip + R"(","method":"Shelly.GetDeviceInfo"})";
    }

    std::filesystem::path folder_;
    std::unique_ptr<FakeUnit> unit_;
    std::unique_ptr<Program> program_;
};

TEST_F(SlowNames, NumericAddressesNeverGoToTheNameLookup) {
    EXPECT_EQ(PostRPC(program_->Port(), callTo(unit_->Address())).status, 200);
    const std::string ipv6 = "[::1]:" + std::to_string(ClosedPort());
    EXPECT_EQ(PostRPC(program_->Port(), callTo(ipv6)).status, 502);
    EXPECT_EQ(
        PostRPC(program_->Port(), callTo("localhost:" + std::to_string(unit_->Port()))).status,
        200);
    EXPECT_EQ(namesLookedUp(), "localhost\n"); // the lookup is in place, and only names reach it
}

TEST_F(SlowNames, AHangingLookupGives502WithinTheExchangeLimit) {
    Call call{"POST", "/api/rpc", callTo("unit.hang.test")};
    call.timeout = 20s;
    Reply reply = Fetch(program_->Port(), call);
    EXPECT_EQ(reply.status, 502) << reply.error;
    EXPECT_NE(reply.body.find("no answer within 8 s"), std::string::npos) << reply.body;
    EXPECT_GT(reply.seconds, 7.5);
    EXPECT_LT(reply.seconds, 11.0);
    // Meanwhile and after, the program serves as before.
    EXPECT_EQ(PostRPC(program_->Port(), callTo(unit_->Address())).status, 200);
}

TEST_F(SlowNames, AnInterruptDuringAHangingLookupEndsTheProgramInTime) {
    std::vector<std::unique_ptr<RawConnection>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(std::make_unique<RawConnection>(program_->Port()));
        ASSERT_TRUE(calls.back()->Send(rpcPost(callTo("unit" + std::to_string(i) + ".hang.test"))));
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
        ASSERT_TRUE(calls.back()->Send(rpcPost(callTo("unit.hang.test"))));
    }
    std::this_thread::sleep_for(1s); // every call is waiting for the name by now
    Reply reply = PostRPC(program_->Port(), callTo("localhost:" + std::to_string(unit_->Port())));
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
        ASSERT_TRUE(
            calls.back()->Send(rpcPost(callTo("unit" + std::to_string(i) + ".slow.test:" + port))));
    }
    std::this_thread::sleep_for(500ms); // every slow lookup is under way by now
    Reply reply = PostRPC(program_->Port(), callTo("localhost:" + port));
    EXPECT_EQ(reply.status, 200) << reply.body;
    for (auto& slow : calls)
        EXPECT_TRUE(slow->ReadUntilClosed(15s).starts_with("HTTP/1.1 200 "));
}

TEST_F(SlowNames, WhenNoLookupSlotFreesInTimeTheCallGetsA502ThatSaysWhy) {
    std::vector<std::unique_ptr<RawConnection>> calls;
    for (int i = 0; i < 16; ++i) {
        calls.push_back(std::make_unique<RawConnection>(program_->Port()));
        ASSERT_TRUE(calls.back()->Send(rpcPost(callTo("unit" + std::to_string(i) + ".hang.test"))));
    }
    std::this_thread::sleep_for(1s); // every lookup thread hangs by now
    Call call{"POST", "/api/rpc", callTo("localhost:" + std::to_string(unit_->Port()))};
    call.timeout = 20s;
    Reply reply = Fetch(program_->Port(), call);
    EXPECT_EQ(reply.status, 502) << reply.error;
    EXPECT_NE(reply.body.find("no name lookup could start within 8 s"), std::string::npos)
        << reply.body;
    EXPECT_GT(reply.seconds, 7.5);
    EXPECT_LT(reply.seconds, 11.0);
}

// A real unit has only a handful of connection slots: the program keeps a few connections to it
// once a burst of calls is over (the rest close within moments), and gives those back after a
// while unused.
TEST(UnitConnections, AFewAreKeptAfterABurstAndClosedOnceUnusedForHalfAMinute) {
    FakeUnit unit;
    unit.Configure(R"({"delay_ms":500})");
    Program program;
    ASSERT_NE(program.Port(), 0);
    const std::string body =
        R"({"ip":")" + unit.Address() + R"(","method":"Shelly.GetDeviceInfo"})";
    std::vector<std::thread> burst;
    std::atomic<int> answered = 0;
    for (int i = 0; i < 12; ++i)
        burst.emplace_back([&] { answered += PostRPC(program.Port(), body).status == 200; });
    for (auto& call : burst)
        call.join();
    ASSERT_EQ(answered, 12);
    auto openToUnit = [&] {
        return std::stoi(Fetch(unit.Port(), Call{"GET", "/_control/connections"}).body);
    };
    int kept = openToUnit();
    for (int i = 0; i < 50 && kept > 4; ++i) {
        std::this_thread::sleep_for(100ms);
        kept = openToUnit();
    }
    EXPECT_GE(kept, 1);
    EXPECT_LE(kept, 4);

    auto start = Clock::now();
    while (openToUnit() > 0 && Clock::now() - start < 45s)
        std::this_thread::sleep_for(1s);
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(openToUnit(), 0);
    EXPECT_GT(took, 25.0);
}

/// Stand-in units on loopback, each a listener on a port of its own, that answer every request
/// 200 with an empty JSON object and keep the connection open.
class ManyUnits {
  public:
    explicit ManyUnits(int count) {
        for (int i = 0; i < count; ++i) {
            acceptors_.emplace_back(context_,
                                    tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
            ports_.push_back(acceptors_.back().local_endpoint().port());
            asio::co_spawn(context_, acceptLoop(acceptors_.back()), asio::detached);
        }
        thread_ = std::thread([this] { context_.run(); });
    }
    ~ManyUnits() {
        context_.stop();
        thread_.join();
    }
    const std::vector<unsigned short>& Ports() const { return ports_; }

  private:
    static asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor) {
        for (;;) {
            auto [error, socket] = co_await acceptor.async_accept(kUseTuple);
            if (error)
                co_return;
            asio::co_spawn(acceptor.get_executor(), answerEach(std::move(socket)), asio::detached);
        }
    }
    static asio::awaitable<void> answerEach(tcp::socket socket) {
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> request;
            auto [readError, read] = co_await http::async_read(socket, buffer, request, kUseTuple);
            if (readError)
                co_return;
            http::response<http::string_body> response{http::status::ok, 11, "{}"};
            response.set(http::field::content_type, "application/json");
            response.prepare_payload();
            auto [writeError, written] = co_await http::async_write(socket, response, kUseTuple);
            if (writeError)
                co_return;
        }
    }

    asio::io_context context_;
    std::deque<tcp::acceptor> acceptors_;
    std::vector<unsigned short> ports_;
    std::thread thread_;
};

// Each idle connection holds a descriptor: calls to many units, under a low descriptor limit,
// leave at most 64 idle and never take the last descriptors from the calls and the page.
TEST(UnitConnections, CallsToManyUnitsNeverRunThePoolPastItsCapOrTheProgramOutOfDescriptors) {
    constexpr rlim_t kDescriptorLimit = 128;
    constexpr int kMaxIdle = 64;
    Program program; // first, so it inherits none of the units' listeners
    ASSERT_NE(program.Port(), 0);
    ManyUnits units(200);
    // Set once the program runs, so it cannot raise the limit as it does at start.
    const rlimit limit{kDescriptorLimit, kDescriptorLimit};
    ASSERT_EQ(prlimit(program.process().Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    const int before = program.process().OpenDescriptors();
    int answered = 0;
    for (unsigned short unitPort : units.Ports()) {
        Call call{"POST", "/api/rpc",
                  R"({"ip":"127.0.0.1:)" + std::to_string(unitPort) +
                      R"(","method":"Shelly.GetDeviceInfo"})"};
        call.timeout = 10s;
        Reply reply = Fetch(program.Port(), call);
        ASSERT_EQ(reply.status, 200) << "call " << answered << ": " << reply.body << reply.error;
        ++answered;
    }
    EXPECT_LE(program.process().OpenDescriptors(), before + kMaxIdle);
    Reply page = Fetch(program.Port(), {});
    EXPECT_EQ(page.status, 200);
}

} // namespace

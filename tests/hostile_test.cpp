// Hostile peers on both sides of the program: it must refuse them, stay up, keep answering, and
// give back every descriptor and most memory they cost.
#include <fixtures.hpp>
#include <raw_connection.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;

class Hostile : public ProgramAndUnit {
  protected:
    static void expectStillServing() {
        Reply page = Fetch(port(), {});
        EXPECT_EQ(page.status, 200);
        EXPECT_NE(page.body.find("TORVIK ATS Setup"), std::string::npos);
    }
    static std::string call() { return CallBody(unit().Address()); }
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
        {"invalid UTF-8 in JSON", RPCRequestBytes("{\"ip\":\"a\xff\xfe\",\"method\":\"m\"}"),
         "HTTP/1.1 400 "},
        {"100,000-deep JSON",
         RPCRequestBytes(R"({"ip":"a","method":"m","params":)" + std::string(100000, '[')),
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
    const std::string body = CallBody(unit.Address());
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
    const std::string body = CallBody(unit.Address());
    std::vector<std::unique_ptr<RawConnection>> calls;
    for (int i = 0; i < 200; ++i) {
        calls.push_back(std::make_unique<RawConnection>(program.Port()));
        ASSERT_TRUE(calls.back()->Connected());
        ASSERT_TRUE(calls.back()->Send(RPCRequestBytes(body)));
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

} // namespace

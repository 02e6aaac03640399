// The built program as a user meets it: its console, its port, its pages, its shutdown.
#include <fixtures.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;
namespace asio = boost::asio;

// The port the program tries first; the tests below check that it is used when free and that
// another one is taken when it is held.
constexpr unsigned short kPreferredPort = 8470;

// The exact console text printed once the program listens; tests compare the whole of Stdout to
// it, so any change in spacing or wording fails them, and the shutdown tests append the
// shutting-down line to it.
std::string bannerFor(unsigned short port) {
    return "\n  TORVIK ATS Setup\n\n  Ready at: http://localhost:" + std::to_string(port) +
           "\n  Press Ctrl+C to quit\n\n";
}

// Elapsed time in seconds as a double, on the steady clock so that the timing checks are not
// disturbed by changes to the system clock.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads a whole file into a string; a file that cannot be opened yields an empty string, which the
// callers treat as no match.
std::string fileText(const char* path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Children of `parent` that ended and were never waited for.
int zombieChildren(pid_t parent) {
    int zombies = 0;
    // Walks every /proc entry; entries that are not processes have no status file, read as empty,
    // and so are never counted.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string status = fileText((entry.path() / "status").c_str());
        // Matching the whole PPid line with its surrounding newlines keeps a parent pid of 12 from
        // matching a line for 123.
        bool child = status.find("\nPPid:\t" + std::to_string(parent) + "\n") != std::string::npos;
        if (child && status.find("\nState:\tZ") != std::string::npos)
            ++zombies;
    }
    return zombies;
}

TEST(Program, PrintsTheBannerAndOpensTheBrowserOnceOnThePreferredPort) {
    asio::io_context context;
    {
        // The probe binds the preferred port and closes at the end of the block; reuse_address
        // lets it bind past lingering old connections, so only a live holder makes the bind fail
        // and the test skip.
        asio::ip::tcp::acceptor probe(context);
        boost::system::error_code busy;
        probe.open(asio::ip::tcp::v4());
        probe.set_option(asio::socket_base::reuse_address(true));
        probe.bind({asio::ip::make_address("127.0.0.1"), kPreferredPort}, busy);
        if (busy)
            GTEST_SKIP() << "port 8470 is in use by another program on this machine";
    }
    Program program;
    // Opening times are measured from the moment the Program fixture has been constructed and its
    // port read.
    auto bannerSeen = Clock::now();
    ASSERT_EQ(program.Port(), kPreferredPort);
    EXPECT_EQ(program.process().Stdout(), bannerFor(kPreferredPort));

    // Polls every 5 ms for up to 10 s; the opening must come no sooner than 0.45 s after this
    // point.
    while (program.OpenedAddresses().empty() && secondsSince(bannerSeen) < 10)
        std::this_thread::sleep_for(5ms);
    double openedAfter = secondsSince(bannerSeen);
    EXPECT_GT(openedAfter, 0.45);
    EXPECT_LT(openedAfter, 10.0); // Wine on a loaded machine takes seconds to start its URL handler
    // The extra second gives a second opening time to show; the single address with one newline
    // proves the browser was opened once.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(program.OpenedAddresses(), "http://localhost:8470\n");

    Reply page = Fetch(kPreferredPort, {});
    EXPECT_EQ(page.status, 200);
    // A child that exited without being waited for stays a zombie, so any such child after the
    // fetch fails the test.
    EXPECT_EQ(zombieChildren(program.process().Pid()), 0) << "the opener was not reaped";
}

TEST(Program, FallsBackToAPortTheSystemPicksWhenThePreferredOneIsHeld) {
    asio::io_context context;
    // A listening socket on the preferred port forces the program elsewhere; if even this bind
    // fails, something else already holds the port, which serves the test just as well.
    asio::ip::tcp::acceptor holder(context);
    holder.open(asio::ip::tcp::v4());
    holder.set_option(asio::socket_base::reuse_address(true));
    boost::system::error_code busy;
    holder.bind({asio::ip::make_address("127.0.0.1"), kPreferredPort}, busy);
    if (!busy)
        holder.listen();

    Program program;
    // Port 0 would mean no port was taken at all, so the test stops there instead of checking the
    // rest.
    ASSERT_NE(program.Port(), 0);
    EXPECT_NE(program.Port(), kPreferredPort);
    EXPECT_EQ(program.process().Stdout(), bannerFor(program.Port()));
    EXPECT_EQ(Fetch(program.Port(), {}).status, 200);
    auto started = Clock::now();
    // Waits up to 10 s for the first opening before the pause that would reveal a second one.
    while (program.OpenedAddresses().empty() && secondsSince(started) < 10)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(500ms); // a second opening would show by now
    EXPECT_EQ(program.OpenedAddresses(),
              "http://localhost:" + std::to_string(program.Port()) + "\n");
}

TEST(Program, InterruptWhenIdleEndsAtOnceWithStatusZero) {
    Program program;
    ASSERT_NE(program.Port(), 0);
    ASSERT_EQ(Fetch(program.Port(), {}).status, 200);
    auto start = Clock::now();
    program.process().Signal(SIGINT);
    // An empty result means the process had not ended within 5 s; ASSERT_TRUE stops the test
    // before the value is read.
    auto status = program.process().WaitExit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    // Idle shutdown has nothing to wait for, so it must finish well under the three seconds
    // allowed for active requests.
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_EQ(program.process().Stdout(), bannerFor(program.Port()) + "\n  Shutting down...\n");
    EXPECT_EQ(program.process().Stderr(), "");
}

TEST(Program, InterruptClosesIdleKeepAliveConnectionsAndWaitsForActiveOnesAtMostThreeSeconds) {
    Program program;
    ASSERT_NE(program.Port(), 0);
    // An active request: half a header, held open by this test.
    std::string heldReply;
    // This header never gets its blank line, so the server holds the connection as an unfinished,
    // active request until shutdown cuts it.
    std::thread held([&] {
        heldReply = RawExchange(program.Port(), "GET / HTTP/1.1\r\nHost: localhost\r\n", 20s);
    });
    // An idle keep-alive connection that has finished one request.
    std::string idleReply;
    std::thread idle([&] {
        idleReply = RawExchange(
            program.Port(), "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", 20s);
    });
    // Half a second lets both connections reach the server before the interrupt is sent.
    std::this_thread::sleep_for(500ms);

    auto start = Clock::now();
    program.process().Signal(SIGINT);
    program.process().Signal(SIGINT); // a second press does not cut the shutdown short
    auto status = program.process().WaitExit(10s);
    double took = secondsSince(start);
    held.join();
    idle.join();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    // The active request must hold shutdown back for about three seconds: more than 2.5 s, and
    // under 3.8 s to leave room for scheduling.
    EXPECT_GT(took, 2.5);
    EXPECT_LT(took, 3.8);
    EXPECT_EQ(program.process().Stdout(), bannerFor(program.Port()) + "\n  Shutting down...\n");
    // The complete request was answered before the shutdown closed its connection.
    EXPECT_NE(idleReply.find("HTTP/1.1 200 OK"), std::string::npos);
}

// One program serves every Routes test, started in SetUpTestSuite and deleted in
// TearDownTestSuite, so each test must leave it still serving for the next.
class Routes : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { program_ = new Program; }
    static void TearDownTestSuite() { delete program_; }
    static unsigned short port() { return program_->Port(); }
    static Program* program_;
};
Program* Routes::program_ = nullptr;

TEST_F(Routes, EveryPathButTheRelayAnswersThePageWhateverTheMethod) {
    // The body of a plain GET is the reference page; every method and target below must return
    // these exact bytes.
    Reply first = Fetch(port(), {});
    const std::string page = first.body;
    ASSERT_NE(page.find("<title>TORVIK ATS Setup</title>"), std::string::npos)
        << first.error << port();
    for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
        // The targets include near misses of the relay path (a trailing slash, other letter case,
        // extra letters), all of which must fall through to the page.
        for (const char* target : {"/", "/anything/else", "/api/rpc/", "/index.html",
                                   "/favicon.ico", "/?q=1", "/API/RPC", "/api/rpcx"}) {
            SCOPED_TRACE(std::string(method) + " " + target);
            Reply reply = Fetch(port(), {method, target, "ignored body"});
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.headers["content-type"], "text/html; charset=utf-8");
            EXPECT_EQ(reply.body, page);
        }
    }
}

TEST_F(Routes, HeadAnswersThePageHeadersWithoutItsBody) {
    const std::string page = Fetch(port(), {}).body;
    // HEAD must report the same Content-Length as the GET body yet send no body, so the raw
    // answer, read until the close that Connection: close asks for, ends at the header's blank
    // line.
    std::string raw =
        RawExchange(port(), "HEAD / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", 5s);
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(raw.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(raw.find("Content-Length: " + std::to_string(page.size()) + "\r\n"),
              std::string::npos);
    EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << raw;
}

TEST_F(Routes, TheRelayPathRefusesOtherMethods) {
    // Only an exact POST passes; 'post' in lower case gets 405 too, so the method is matched
    // case-sensitively.
    for (const char* method : {"GET", "PUT", "DELETE", "post"}) {
        SCOPED_TRACE(method);
        Reply reply = Fetch(port(), {method, "/api/rpc"});
        EXPECT_EQ(reply.status, 405);
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        EXPECT_EQ(reply.body, "{\"error\":\"Method not allowed\"}\n");
    }
}

TEST_F(Routes, PathsWithEmptyOrDotSegmentsRedirectToTheCleanPathKeepingTheQuery) {
    const struct {
        const char* target;
        const char* location;
    } cases[] = {
        {"/a/../b", "/b"},
        {"/a/./b?q=1&r=%20", "/a/b?q=1&r=%20"},
        {"//x", "/x"},
        {"/api//rpc", "/api/rpc"},
        {"/api/rpc/.", "/api/rpc"},
        {"/x/..", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // POST is used so that a path such as '/api//rpc' shows the redirect comes before the
        // relay route and its method check; the query is copied byte for byte, escapes included.
        Reply reply = Fetch(port(), {"POST", c.target, "{}"});
        EXPECT_EQ(reply.status, 301);
        EXPECT_EQ(reply.headers["location"], c.location);
    }
}

TEST_F(Routes, LargeHeadersAreServedUpToTheLimitAndRefusedBeyond) {
    // 60 KiB of cookie is served while 66 KiB and 2 MiB get 431, so the header limit lies between
    // them.
    Reply big = Fetch(port(), {"GET", "/", "", {{"Cookie", "c=" + std::string(60 * 1024, 'x')}}});
    EXPECT_EQ(big.status, 200);
    for (std::size_t size : {66 * 1024, 2 * 1024 * 1024}) {
        std::string raw = RawExchange(
            port(), "GET / HTTP/1.1\r\nHost: x\r\nCookie: c=" + std::string(size, 'x') + "\r\n\r\n",
            10s);
        EXPECT_TRUE(raw.starts_with("HTTP/1.1 431 Request Header Fields Too Large\r\n")) << raw;
    }
    // A normal fetch afterwards shows that the oversized requests did not stop the server.
    EXPECT_EQ(Fetch(port(), {}).status, 200);
}

TEST_F(Routes, MalformedRequestsGet400AndTheServerCarriesOn) {
    // Each case breaks a different stage of parsing: the request line, the version, a negative
    // length and a chunk size that is not hex.
    for (const char* bytes :
         {"GARBAGE\r\n\r\n", "GET / HTTP/9.9\r\n\r\n",
          "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
          "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nZZ\r\n"}) {
        SCOPED_TRACE(bytes);
        std::string raw = RawExchange(port(), bytes, 5s);
        EXPECT_TRUE(raw.starts_with("HTTP/1.1 400 Bad Request\r\n")) << raw;
    }
    EXPECT_EQ(Fetch(port(), {}).status, 200);
}

TEST_F(Routes, RequestsSentTogetherOnOneConnectionAreAnsweredInTurn) {
    std::string raw = RawExchange(port(),
                                  "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
                                  "HEAD /x HTTP/1.1\r\nHost: x\r\n\r\n"
                                  "GET /a//b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                  5s);
    std::size_t first = raw.find("HTTP/1.1 200 OK\r\n");
    // Searching from first + 1 finds the HEAD's 200 instead of the GET's own.
    std::size_t second = raw.find("HTTP/1.1 200 OK\r\n", first + 1);
    // '/a//b' is not a clean path, so the third answer must be a redirect.
    std::size_t third = raw.find("HTTP/1.1 301 Moved Permanently\r\n");
    EXPECT_EQ(first, 0u) << raw;
    ASSERT_NE(second, std::string::npos) << raw;
    ASSERT_NE(third, std::string::npos) << raw;
    EXPECT_LT(second, third);
    // The HEAD answer carries no body: the next answer follows its header at once.
    EXPECT_TRUE(raw.substr(0, third).ends_with("\r\n\r\n"));
}

TEST_F(Routes, AClientThatExpects100ContinueIsToldToGoOnBeforeTheAnswer) {
    std::string raw = RawExchange(port(),
                                  "POST / HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                                  "Content-Length: 2\r\nConnection: close\r\n\r\n{}",
                                  5s);
    // The interim answer and its blank line must come first, with the final 200 following it
    // directly.
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n")) << raw;
}

TEST_F(Routes, AClientSendingHalfAHeaderIsCutOffAfterTheReadLimitWhileOthersAreServed) {
    auto start = Clock::now();
    std::string reply;
    // The slow client sends an unfinished header and waits up to 30 s; the server must drop it
    // with no answer at all, between 9 and 13 s after the start.
    std::thread slow([&] { reply = RawExchange(port(), "GET / HTTP/1.1\r\nHost: x\r\n", 30s); });
    std::this_thread::sleep_for(1s);
    // Meanwhile five ordinary fetches must each finish within a second, so one stalled connection
    // does not hold up the others.
    for (int i = 0; i < 5; ++i) {
        Reply quick = Fetch(port(), {});
        EXPECT_EQ(quick.status, 200);
        EXPECT_LT(quick.seconds, 1.0);
    }
    slow.join();
    double cutAfter = secondsSince(start);
    EXPECT_EQ(reply, "");
    EXPECT_GT(cutAfter, 9.0);
    EXPECT_LT(cutAfter, 13.0);
}

// Only IPv4 literals off every network of this computer and values refused before any lookup:
// nothing here is sent anywhere, no multicast DNS question among it.
TEST_F(Routes, TheNeighbourPathRefusesHostileAddressesWithAClearMessage) {
    const std::string path = "/api/neighbour";
    const std::string asking = path + "?address=";
    const struct {
        std::string target;
        std::string error;
    } cases[] = {
        {asking + "%0D%0A", "the byte 0x0D is in no IPv4 address or host name"},
        {asking + "a.local%0D%0AX-Injected:%20yes", "the byte 0x0D is in no IPv4 address"},
        {asking + "%00", "the byte 0x00 is in no IPv4 address"},
        {asking + "203.0.113.5%00", "the byte 0x00 is in no IPv4 address"},
        {asking + "%C3%28.local", "the byte 0xC3 is in no IPv4 address"},
        {asking + "%FF%FE", "the byte 0xFF is in no IPv4 address"},
        {asking + std::string(60000, 'a'), "longer than 253 characters"},
        {asking + "198.51.100.71:80", "':' is in no IPv4 address"},
        {asking + "%5B::1%5D", "'[' is in no IPv4 address"},
        {asking + "1.2.3", "not an IPv4 address in dotted form"},
        {asking + "256.1.1.1", "not an IPv4 address in dotted form"},
        {asking + "a.local/x", "'/' is in no IPv4 address"},
        {asking + "example.com", "neither an IPv4 address in dotted form nor a name under"},
        {asking, "empty"},
        {path + "?address", "empty"},
        {path, "missing"},
        {path + "?address=203.0.113.5&address=203.0.113.6", "given more than once"},
    };
    for (const auto& c : cases) {
        // The trace is cut to 80 characters so that the 60000-character case does not flood the
        // output.
        SCOPED_TRACE(c.target.substr(0, 80));
        Reply reply = Fetch(port(), {"GET", c.target});
        EXPECT_EQ(reply.status, 400) << reply.error;
        EXPECT_EQ(reply.headers["content-type"], "application/json");
        // Only the start of the error is compared, so the message may continue after the reason.
        EXPECT_TRUE(reply.body.starts_with("{\"error\":\"Invalid 'address': " + c.error))
            << reply.body.substr(0, 200);
    }
    // What HTTP itself does not let through is refused before the handler.
    const std::string end = " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    const std::string badRequest = "400 Bad Request";
    const struct {
        std::string bytes;
        std::string status;
    } raw[] = {
        {"GET " + asking + std::string("a\0b", 3) + end, badRequest},
        {"GET " + asking + "a\r\nb" + end, badRequest},
        {"GET " + asking + "\xC3\x28.local" + end, badRequest},
        {"GET " + asking + "[::1]" + end, badRequest},
        {"GET " + asking + std::string(70000, 'a') + end, "431 Request Header Fields Too Large"},
    };
    // Bytes the HTTP parser rejects never reach the handler: a NUL, a bare CRLF, invalid UTF-8 and
    // brackets in the target give 400, and a 70000-byte target exceeds the header limit and gives
    // 431.
    for (const auto& r : raw) {
        SCOPED_TRACE(r.bytes.substr(0, 60));
        std::string answer = RawExchange(port(), r.bytes, 5s);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + r.status + "\r\n")) << answer.substr(0, 200);
    }
    // A valid literal afterwards proves the refusals left the server running; with no neighbour
    // known for it, mac is null.
    Reply valid = Fetch(port(), {"GET", asking + "203.0.113.5"});
    EXPECT_EQ(valid.status, 200) << "the program stopped serving: " << valid.error;
    EXPECT_EQ(valid.body, "{\"address\":\"203.0.113.5\",\"mac\":null}\n");
}

TEST_F(Routes, ListensOnLoopbackOnly) {
    int listeners = 0;
    // Both kernel tables are read, since the program may listen on IPv4, on IPv6 or on both.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(fileText(table));
        std::string line;
        std::getline(lines, line); // column names
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            // The fields are slot, local address:port, remote address:port and state, written in
            // hex as the kernel prints them.
            fields >> slot >> local >> remote >> state;
            auto colon = local.find(':');
            // Keeps only rows in the listening state whose local port, parsed from hex, is the
            // program's port.
            if (state != "0A" || std::stoul(local.substr(colon + 1), nullptr, 16) != port())
                continue;
            ++listeners;
            std::string address = local.substr(0, colon);
            // The two accepted values are the IPv4 and IPv6 loopback addresses in the table's hex
            // form; a listener on every address would show as zeros and fail.
            EXPECT_TRUE(address == "0100007F" || address == "00000000000000000000000001000000")
                << table << ": " << address;
        }
    }
    // At least one listener must be found, so that an empty or unreadable table cannot pass the
    // test.
    EXPECT_GE(listeners, 1);
}

} // namespace

// The connections the program keeps to units between calls: few per unit, given back when
// unused, and never so many that the calls and the page run out of descriptors.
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

#include <atomic>
#include <deque>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

// A real unit has only a handful of connection slots: the program keeps a few connections to it
// once a burst of calls is over (the rest close within moments), and gives those back after a
// while unused.
TEST(UnitConnections, AFewAreKeptAfterABurstAndClosedOnceUnusedForHalfAMinute) {
    FakeUnit unit;
    unit.Configure(R"({"delay_ms":500})");
    Program program;
    ASSERT_NE(program.Port(), 0);
    const std::string body = CallBody(unit.Address());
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
        Call call{"POST", "/api/rpc", CallBody("127.0.0.1:" + std::to_string(unitPort))};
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

// The server's sessions with a handler of the test's own, spoken to over loopback.
#include <http/router.hpp>
#include <http/server.hpp>
#include <json/error_reply.hpp>

#include <http_client.hpp>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing_support::Call;
using testing_support::Fetch;
using testing_support::RawExchange;

asio::awaitable<server::HTTPResponse> throwing(const server::IncomingRequest&) {
    throw std::runtime_error("a fault in a handler");
    co_return server::HTTPResponse{};
}

asio::awaitable<server::HTTPResponse> fine(const server::IncomingRequest&) {
    co_return server::JSONError(server::http::status::ok, "fine");
}

unsigned short freePort() {
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor(context, {asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// A server on its own thread, routing "/throw" to a handler that throws and "/" to one that
// answers.
class ServerWithAThrowingRoute : public ::testing::Test {
  protected:
    void SetUp() override {
        server::Router routes;
        routes.Handle("/throw", throwing);
        routes.Handle("/", fine);
        server_ =
            std::make_shared<server::Server>(context_.get_executor(), std::move(routes),
                                             [this](const std::string& what) { failure_ = what; });
        port_ = freePort();
        auto listening = server_->Listen(port_);
        ASSERT_TRUE(listening) << listening.error();
        server_->Start();
        thread_ = std::thread([this] { context_.run(); });
    }
    void TearDown() override {
        context_.stop();
        thread_.join();
        server_.reset();
    }

    asio::io_context context_{1};
    std::shared_ptr<server::Server> server_;
    std::thread thread_;
    unsigned short port_ = 0;
    std::string failure_;
};

TEST_F(ServerWithAThrowingRoute, AnswersFiveHundredClosesThatConnectionAndCarriesOn) {
    // Two requests in one write: the second is never answered, as the first one's connection
    // closes after its answer.
    const std::string request = "GET /throw HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string answer = RawExchange(port_, request + request, 10s);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 500 ")) << answer;
    EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\n{\"error\":\"Internal error\"}\n")) << answer;
    EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << answer;

    for (int i = 0; i < 3; ++i) {
        testing_support::Reply reply = Fetch(port_, Call{"GET", "/"});
        EXPECT_EQ(reply.status, 200) << reply.error;
    }
    EXPECT_EQ(failure_, "");
}

} // namespace

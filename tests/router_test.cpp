// The route table on its own: which handler a target reaches, and what a target reaching none
// is answered.
#include <http/router.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace asio = boost::asio;
namespace http = server::http;

// Gives each handler a 200 HTTP/1.1 reply whose body is its own name, so a test can tell which
// registered handler answered by reading the body.
asio::awaitable<server::HTTPResponse> named(std::string name) {
    server::HTTPResponse response{http::status::ok, 11};
    response.body() = std::move(name);
    co_return response;
}

// Drives one GET for `target` through the router on a private io_context. co_spawn with use_future
// hands back a future, run() keeps going until the coroutine finishes, and get() returns its
// response or rethrows what it threw.
server::HTTPResponse route(const server::Router& routes, std::string target) {
    server::IncomingRequest request;
    request.Message = {http::verb::get, target, 11};
    asio::io_context context;
    auto answer = asio::co_spawn(context, routes(request), asio::use_future);
    context.run();
    return answer.get();
}

// Refusals come in two kinds. A path no pattern covers gets 404; note that "/api/x/below" is
// refused even though "/api/x" is registered. A target that cannot be parsed, such as the bad
// escape "%zz" or the unclosed bracket in the host, gets 400.
TEST(Router, EveryRefusalIsAJSONErrorWithItsStatus) {
    server::Router routes;
    routes.Handle("/api/x", [](const server::IncomingRequest&) { return named("x"); });
    const struct {
        const char* target;
        unsigned status;
        const char* body;
    } cases[] = {
        {"/elsewhere", 404, "{\"error\":\"Not Found\"}\n"},
        {"/api/x/below", 404, "{\"error\":\"Not Found\"}\n"},
        {"/%zz", 400, "{\"error\":\"Bad Request\"}\n"},
        {"http://[bad/", 400, "{\"error\":\"Bad Request\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto answer = route(routes, c.target);
        EXPECT_EQ(answer.result_int(), c.status);
        EXPECT_EQ(answer[http::field::content_type], "application/json");
        EXPECT_EQ(answer.body().View(), c.body);
    }
}

// "/api/xy" reaching "api" rather than "x" shows that "/api/x" matches only its own path, while
// the trailing-slash patterns match every path below them. The query string and the
// scheme-and-host prefix are ignored when matching.
TEST(Router, TheLongestMatchingPatternAnswers) {
    server::Router routes;
    routes.Handle("/", [](const server::IncomingRequest&) { return named("page"); });
    routes.Handle("/api/", [](const server::IncomingRequest&) { return named("api"); });
    routes.Handle("/api/x", [](const server::IncomingRequest&) { return named("x"); });
    const struct {
        const char* target;
        const char* handler;
    } cases[] = {
        {"/", "page"},
        {"/a/b", "page"},
        {"/api/", "api"},
        {"/api/y", "api"},
        {"/api/x?q=1", "x"},
        {"/api/xy", "api"},
        {"http://localhost/api/x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto answer = route(routes, c.target);
        EXPECT_EQ(answer.result_int(), 200u);
        EXPECT_EQ(answer.body().View(), c.handler);
    }
}

} // namespace

#include "routes.hpp"

namespace installer {

// The page's bytes, embedded at build time from page.html.
extern const std::string_view kSetupPage;

namespace {

server::HttpResponse buildPageResponse() {
    server::HttpResponse response{server::http::status::ok, 11};
    response.set(server::http::field::content_type, "text/html; charset=utf-8");
    response.body() = server::ResponseText::Lasting(kSetupPage);
    return response;
}

} // namespace

boost::asio::awaitable<server::HttpResponse> HandlePage(const server::Request&) {
    static const server::HttpResponse page = buildPageResponse();
    co_return page;
}

} // namespace installer

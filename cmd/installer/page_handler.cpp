#include "routes.hpp"

namespace installer {

// The page's bytes, embedded at build time from page.html.
extern const std::string_view kSetupPage;
// The page's content security policy, computed at build time from the same bytes.
extern const std::string_view kPagePolicy;

namespace {

server::HttpResponse buildPageResponse() {
    server::HttpResponse response{server::http::status::ok, 11};
    response.set(server::http::field::content_type, "text/html; charset=utf-8");
    response.set("Content-Security-Policy", kPagePolicy);
    // For browsers older than the policy's frame-ancestors.
    response.set(server::http::field::x_frame_options, "DENY");
    // The vendor links need not learn the page's local address.
    response.set("Referrer-Policy", "no-referrer");
    response.body() = server::ResponseText::Lasting(kSetupPage);
    return response;
}

} // namespace

boost::asio::awaitable<server::HttpResponse> HandlePage(const server::IncomingRequest&) {
    static const server::HttpResponse page = buildPageResponse();
    co_return page;
}

} // namespace installer

#include "page_variants.hpp"
#include "routes.hpp"

#include <numeric>
#include <string>
#include <vector>

namespace installer {

namespace {

// The page's bytes, joined from the pieces shared by every language: one copy of each text
// table in the program instead of a whole page per language.
std::string joinedPage(const PageVariant& variant) {
    std::string page;
    page.reserve(std::accumulate(
        variant.Parts.begin(), variant.Parts.end(), std::size_t{0},
        [](std::size_t size, std::string_view part) { return size + part.size(); }));
    for (std::string_view part : variant.Parts)
        page += part;
    return page;
}

// Joined once per language and thread, when first asked for, then sent as it lies: joining
// tens of KiB for every request cost more than the rest of the answer, and only the languages
// a browser asks for take memory.
std::string_view lastingPage(const PageVariant& variant) {
    thread_local std::vector<std::string> joined(kPageVariants.size());
    std::string& page = joined[static_cast<std::size_t>(&variant - kPageVariants.data())];
    if (page.empty())
        page = joinedPage(variant);
    return page;
}

server::HTTPResponse pageAnswer(const PageVariant& variant) {
    server::HTTPResponse response{server::http::status::ok, 11};
    response.set(server::http::field::content_type, "text/html; charset=utf-8");
    response.set("Content-Security-Policy", variant.Policy);
    // For browsers older than the policy's frame-ancestors.
    response.set(server::http::field::x_frame_options, "DENY");
    // The vendor links need not learn the page's local address.
    response.set("Referrer-Policy", "no-referrer");
    // The page holds the texts of the language the browser asked for.
    response.set(server::http::field::vary, "Accept-Language");
    response.body() = server::ResponseText::Lasting(lastingPage(variant));
    return response;
}

} // namespace

boost::asio::awaitable<server::HTTPResponse> HandlePage(const server::IncomingRequest& request) {
    const auto accepted = request.Message.find(server::http::field::accept_language);
    const std::string_view acceptLanguage = accepted == request.Message.end()
                                                ? std::string_view{}
                                                : std::string_view(accepted->value());
    co_return pageAnswer(ChoosePageVariant(acceptLanguage));
}

} // namespace installer

#include "page_variants.hpp"
#include "routes.hpp"

#include <http/header_checks.hpp>
#include <http/path.hpp>
#include <json/error_reply.hpp>

namespace installer {

namespace {

constexpr std::string_view kTextsSuffix = ".json";

// The language named by a path "/texts/<code>.json"; nothing for any other path below it. The
// target is read as the router reads it, so both see the same path.
const PageVariant* variantAt(std::string_view target) {
    auto url = server::ParseRequestTarget(target);
    if (!url)
        return nullptr;
    const std::string path = url->path();
    if (!path.starts_with(kTextsPrefix) || !path.ends_with(kTextsSuffix))
        return nullptr;
    // A view of `path` itself: std::string::substr would give a temporary the view outlives.
    const std::string_view code = std::string_view(path).substr(
        kTextsPrefix.size(), path.size() - kTextsPrefix.size() - kTextsSuffix.size());
    return FindPageVariant(code);
}

// RFC 9110 §13.1.2: If-None-Match holds "*" or a list of entity tags, compared weakly.
bool stillFresh(const server::HTTPRequest& request, std::string_view tag) {
    const auto field = request.find(server::http::field::if_none_match);
    if (field == request.end())
        return false;
    for (std::string_view candidate : server::ListElements(field->value())) {
        if (candidate.starts_with("W/"))
            candidate.remove_prefix(2);
        if (candidate == "*" || candidate == tag)
            return true;
    }
    return false;
}

server::HTTPResponse textsAnswer(const server::HTTPRequest& request, const PageVariant& variant) {
    const bool fresh = stillFresh(request, variant.TextsTag);
    server::HTTPResponse response{
        fresh ? server::http::status::not_modified : server::http::status::ok, 11};
    response.set(server::http::field::content_type, "application/json");
    // Kept by the browser and asked again with its tag each time, so a newer program's texts
    // replace the old at once while an unchanged table costs a short answer without a body.
    response.set(server::http::field::cache_control, "no-cache");
    response.set(server::http::field::etag, variant.TextsTag);
    // Only this page's own scripts read them.
    response.set("Cross-Origin-Resource-Policy", "same-origin");
    if (!fresh)
        response.body() = server::ResponseText::Lasting(variant.Texts);
    return response;
}

} // namespace

boost::asio::awaitable<server::HTTPResponse> HandleTexts(const server::IncomingRequest& request) {
    const auto method = request.Message.method();
    if (method != server::http::verb::get && method != server::http::verb::head) {
        server::HTTPResponse refused =
            server::JSONError(server::http::status::method_not_allowed, "Method not allowed");
        refused.set(server::http::field::allow, "GET, HEAD");
        co_return refused;
    }
    const PageVariant* variant = variantAt(request.Message.target());
    if (!variant)
        co_return server::JSONError(server::http::status::not_found, "No texts in that language");
    co_return textsAnswer(request.Message, *variant);
}

} // namespace installer

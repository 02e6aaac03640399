#pragma once

#include <base/http_types.hpp>

#include <string_view>

namespace installer {

inline constexpr std::string_view kTitle = "TORVIK ATS Setup";

/// Where the page fetches the texts of a language it does not hold: "/texts/<code>.json".
inline constexpr std::string_view kTextsPrefix = "/texts/";

/// The route table: "/api/rpc" is the relay, "/api/network" where the computer is,
/// "/api/neighbour" who is at an address on its networks, "/api/wifi" (and its "join" and
/// "leave") the computer's way onto the unit's own Wi-Fi and back, "/texts/" the page's texts by
/// language, every other path the setup page.
server::Handler BuildRoutes();

/// Answers the setup page, whatever the method, query or body, in the language the request's
/// Accept-Language prefers among the page's.
boost::asio::awaitable<server::HTTPResponse> HandlePage(const server::IncomingRequest& request);

/// Answers GET or HEAD of "/texts/<code>.json" with one language's texts, tagged for the
/// browser's cache; 404 for a language the page does not have, 405 for another method.
boost::asio::awaitable<server::HTTPResponse> HandleTexts(const server::IncomingRequest& request);

} // namespace installer

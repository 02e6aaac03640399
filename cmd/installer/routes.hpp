#pragma once

#include <base/http_types.hpp>

#include <string_view>

namespace installer {

inline constexpr std::string_view kTitle = "TORVIK ATS Setup";

/// The route table: "/api/rpc" is the relay, "/api/network" where the computer is,
/// "/api/neighbour" who is at an address on its networks, every other path the setup page.
server::Handler BuildRoutes();

/// Answers the setup page, whatever the method, query, headers or body.
boost::asio::awaitable<server::HttpResponse> HandlePage(const server::IncomingRequest& request);

} // namespace installer

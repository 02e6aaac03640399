#pragma once

#include "clock.hpp"
#include "response_body.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <functional>

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

/// Completion token for awaiting an operation with its error code as a value, never a throw.
inline constexpr auto kUseTuple = asio::as_tuple(asio::use_awaitable);

using HTTPRequest = http::request<http::string_body>;
using HTTPResponse = http::response<ResponseBody>;

/// What a handler sees of one request: the message and the port this server answers on.
struct IncomingRequest {
    HTTPRequest Message;
    unsigned short ServerPort = 0;
    /// When the connection's time to answer ends: an answer not written by then is lost.
    Clock::time_point AnswerBy = Clock::time_point::max();
};

/// A route's handler: one answer for one request.
using Handler = std::function<asio::awaitable<HTTPResponse>(const IncomingRequest&)>;

} // namespace server

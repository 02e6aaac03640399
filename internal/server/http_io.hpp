#pragma once

#include "http_types.hpp"

#include <boost/asio/write.hpp>

#include <array>
#include <string>
#include <string_view>

namespace server {

/// The message's start line and fields as they go on the wire, from Beast's serializer.
template <bool isRequest, class Body, class Fields>
std::string SerializeHeader(const http::message<isRequest, Body, Fields>& message) {
    http::serializer<isRequest, Body, Fields> serializer(message);
    serializer.split(true);
    std::string header;
    error_code error;
    while (!error && !serializer.is_header_done()) {
        serializer.next(error, [&](error_code&, const auto& buffers) {
            for (asio::const_buffer buffer : beast::buffers_range_ref(buffers))
                header.append(static_cast<const char*>(buffer.data()), buffer.size());
            serializer.consume(beast::buffer_bytes(buffers));
        });
    }
    return header;
}

inline std::string_view BodyBytes(const std::string& body) {
    return body;
}
inline std::string_view BodyBytes(const ResponseText& body) {
    return body.View();
}

/// Writes a message with payload already prepared: its header and, when `withBody`, its body,
/// in one gather write, the body straight from where it lies.
template <class Stream, bool isRequest, class Body, class Fields>
asio::awaitable<error_code> WriteMessage(Stream& stream,
                                         const http::message<isRequest, Body, Fields>& message,
                                         bool withBody = true) {
    const std::string header = SerializeHeader(message);
    std::string_view body = withBody ? BodyBytes(message.body()) : std::string_view();
    std::array<asio::const_buffer, 2> buffers{asio::buffer(header), asio::buffer(body)};
    auto [error, written] = co_await asio::async_write(stream, buffers, kUseTuple);
    co_return error;
}

} // namespace server

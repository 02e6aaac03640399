#pragma once

#include "http_types.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>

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

/// How much one read asks for at most.
inline constexpr std::size_t kReadChunk = 64 * 1024;

/// One step of reading a message: the parser takes what `buffer` holds and, when it needs more,
/// one read from `stream` adds to it. The end of the stream completes a message that it
/// delimits; before any byte it is `end_of_stream`.
template <class Stream, bool isRequest>
asio::awaitable<error_code> ReadSome(Stream& stream, beast::flat_buffer& buffer,
                                     http::basic_parser<isRequest>& parser) {
    if (buffer.size() > 0) {
        error_code error;
        buffer.consume(parser.put(buffer.data(), error));
        if (error != http::error::need_more)
            co_return error;
    }
    auto [error, received] = co_await stream.async_read_some(
        buffer.prepare(beast::read_size(buffer, kReadChunk)), kUseTuple);
    buffer.commit(received);
    if (error == asio::error::eof) {
        if (!parser.got_some())
            co_return http::error::end_of_stream;
        error_code eofError;
        parser.put_eof(eofError);
        co_return eofError;
    }
    co_return error;
}

/// Reads until the parser has the whole header.
template <class Stream, bool isRequest>
asio::awaitable<error_code> ReadHeader(Stream& stream, beast::flat_buffer& buffer,
                                       http::basic_parser<isRequest>& parser) {
    while (!parser.is_header_done()) {
        error_code error = co_await ReadSome(stream, buffer, parser);
        if (error)
            co_return error;
    }
    co_return error_code{};
}

/// Reads until the parser has the whole message.
template <class Stream, bool isRequest>
asio::awaitable<error_code> ReadMessage(Stream& stream, beast::flat_buffer& buffer,
                                        http::basic_parser<isRequest>& parser) {
    while (!parser.is_done()) {
        error_code error = co_await ReadSome(stream, buffer, parser);
        if (error)
            co_return error;
    }
    co_return error_code{};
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

#pragma once

#include "http_types.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>

#include <array>
#include <string>
#include <string_view>

namespace server {

namespace detail {

inline void appendFields(std::string& header, const http::fields& fields) {
    for (const auto& field : fields) {
        header += field.name_string();
        header += ": ";
        header += field.value();
        header += "\r\n";
    }
    header += "\r\n";
}

inline void appendVersion(std::string& header, unsigned version) {
    header += "HTTP/";
    header += static_cast<char>('0' + version / 10);
    header += '.';
    header += static_cast<char>('0' + version % 10);
}

} // namespace detail

// Start line and fields are written out directly: Beast's serializer walks nested buffer
// sequences that cost more than the rest of a small answer.

/// A request's start line and fields as they go on the wire.
template <class Body> std::string SerializeHeader(const http::request<Body>& request) {
    std::string header;
    header.reserve(256);
    header += request.method_string();
    header += ' ';
    header += request.target();
    header += ' ';
    detail::appendVersion(header, request.version());
    header += "\r\n";
    detail::appendFields(header, request.base());
    return header;
}

/// An answer's status line and fields as they go on the wire.
template <class Body> std::string SerializeHeader(const http::response<Body>& response) {
    std::string header;
    header.reserve(256);
    detail::appendVersion(header, response.version());
    header += ' ';
    header += std::to_string(response.result_int());
    header += ' ';
    header += response.reason();
    header += "\r\n";
    detail::appendFields(header, response.base());
    return header;
}

/// How much one read asks for at most.
inline constexpr std::size_t kReadChunk = 64 * 1024;

/// Where reading a message stops: after its header, after all of it, or after one read.
enum class ReadGoal { Header, Message, OneRead };

/// Feeds `parser` what `buffer` holds, toward `goal`: `need_more` when it wants more bytes.
/// Usually the whole request is already buffered, and no coroutine is needed to read it.
template <bool isRequest>
error_code ParseBuffered(beast::flat_buffer& buffer, http::basic_parser<isRequest>& parser,
                         ReadGoal goal) {
    for (;;) {
        if (goal == ReadGoal::Header ? parser.is_header_done() : parser.is_done())
            return {};
        if (buffer.size() == 0)
            return http::error::need_more;
        error_code error;
        buffer.consume(parser.put(buffer.data(), error));
        if (error)
            return error;
    }
}

/// Reads a message into `parser` toward `goal`: the parser takes what `buffer` holds and each
/// read from `stream` adds to it (one read at most for `OneRead`). The end of the stream
/// completes a message that it delimits; before any byte it is `end_of_stream`.
template <class Stream, bool isRequest>
asio::awaitable<error_code> ReadHTTP(Stream& stream, beast::flat_buffer& buffer,
                                     http::basic_parser<isRequest>& parser, ReadGoal goal) {
    for (;;) {
        error_code parseError = ParseBuffered(buffer, parser, goal);
        if (parseError != http::error::need_more)
            co_return parseError;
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
        if (error || goal == ReadGoal::OneRead)
            co_return error;
    }
}

inline std::string_view BodyBytes(const std::string& body) {
    return body;
}
inline std::string_view BodyBytes(const ResponseText& body) {
    return body.View();
}

/// A message as it goes on the wire: its header, serialized, and a view of its body, written
/// in one gather write straight from where the body lies.
struct WireMessage {
    std::string header;
    std::string_view body;

    std::array<asio::const_buffer, 2> Buffers() const {
        return {asio::buffer(header), asio::buffer(body)};
    }
};

/// A message with its payload already prepared, with its body or (for HEAD) without.
template <bool isRequest, class Body, class Fields>
WireMessage ToWire(const http::message<isRequest, Body, Fields>& message, bool withBody = true) {
    return {SerializeHeader(message), withBody ? BodyBytes(message.body()) : std::string_view()};
}

} // namespace server

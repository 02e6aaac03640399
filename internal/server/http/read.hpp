#pragma once

#include <base/http_types.hpp>

#include <boost/beast/core/read_size.hpp>

namespace server {

/// How much one read asks for at most.
inline constexpr std::size_t kReadChunk = 64 * 1024;

/// True when `error` comes from the HTTP parser: the message broke the rules or a limit, or
/// ended early (`end_of_stream`, `partial_message`).
inline bool IsParserError(const error_code& error) {
    static const auto& parserErrors = http::make_error_code(http::error::bad_target).category();
    return error.category() == parserErrors;
}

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

} // namespace server

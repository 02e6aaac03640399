#pragma once

#include <base/http_types.hpp>

#include <boost/beast/core/read_size.hpp>

#include <cstdint>
#include <string_view>

namespace server {

/// How much one read asks for at most.
inline constexpr std::size_t kReadChunk = 64 * 1024;

/// What a read buffer may hold unparsed: a header up to `headerLimit` and one read more. Body
/// bytes pass straight on, so only a chunk line or trailer could fill it, and one that does is
/// refused.
constexpr std::size_t ReadBufferLimit(std::uint32_t headerLimit) {
    return headerLimit + kReadChunk;
}

/// True when `error` comes from the HTTP parser: the message broke the rules or a limit, or
/// ended early (`end_of_stream`, `partial_message`).
inline bool IsParserError(const error_code& error) {
    static const auto& parserErrors = http::make_error_code(http::error::bad_target).category();
    return error.category() == parserErrors;
}

/// True when the message broke the HTTP rules or a limit, rather than ending early.
inline bool IsMalformed(const error_code& error) {
    return IsParserError(error) && error != http::error::end_of_stream &&
           error != http::error::partial_message;
}

/// RFC 9112 §5.2: a header line that begins with white space continues the line before it
/// (an obsolete fold). The header's lines end in CR LF, bare LF being refused by the parser.
inline bool HoldsObsoleteFold(std::string_view header) {
    return header.find("\n ") != std::string_view::npos ||
           header.find("\n\t") != std::string_view::npos;
}

/// Where reading a message stops: after its header, after all of it, or after one read.
enum class ReadGoal { Header, Message, OneRead };

/// Feeds `parser` what `buffer` holds, toward `goal`: `need_more` when it wants more bytes.
/// Usually the whole request is already buffered, and no coroutine is needed to read it.
/// A request whose header holds an obsolete fold fails with `bad_obs_fold`: a server refuses
/// it rather than guess (RFC 9112 §5.2); in answers the parser joins the lines.
template <bool isRequest>
error_code ParseBuffered(beast::flat_buffer& buffer, http::basic_parser<isRequest>& parser,
                         ReadGoal goal) {
    for (;;) {
        if (goal == ReadGoal::Header ? parser.is_header_done() : parser.is_done())
            return {};
        if (buffer.size() == 0)
            return http::error::need_more;
        error_code error;
        const bool headerWasDone = parser.is_header_done();
        const auto bytes = buffer.data();
        const std::size_t used = parser.put(bytes, error);
        // The parser takes a header whole, in one call, so `used` is all of it.
        if (isRequest && !headerWasDone && parser.is_header_done() &&
            HoldsObsoleteFold({static_cast<const char*>(bytes.data()), used}))
            return http::error::bad_obs_fold;
        buffer.consume(used);
        if (error)
            return error;
    }
}

/// Reads a message into `parser` toward `goal`: the parser takes what `buffer` holds and each
/// read from `stream` adds to it (one read at most for `OneRead`). The end of the stream
/// completes a message that it delimits; before any byte it is `end_of_stream`. A buffer full
/// to its maximum size with the parser still wanting more (a chunk line or trailer that never
/// ends; the parser's own limits cover neither) is `buffer_overflow`.
template <class Stream, bool isRequest>
asio::awaitable<error_code> ReadHTTP(Stream& stream, beast::flat_buffer& buffer,
                                     http::basic_parser<isRequest>& parser, ReadGoal goal) {
    for (;;) {
        error_code parseError = ParseBuffered(buffer, parser, goal);
        if (parseError != http::error::need_more)
            co_return parseError;
        if (buffer.size() >= buffer.max_size())
            co_return http::error::buffer_overflow;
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

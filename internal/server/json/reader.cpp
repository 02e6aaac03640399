/*
 * Reads the first JSON value of a text through Boost.JSON's basic_parser, whose events
 * PreciseHandler turns into pushes on a value_stack. Doubles are the exception: the handler keeps
 * each number's text and reads it again with std::from_chars for the nearest double, refusing a
 * result that is not finite. ReadFirstJSONValue feeds the whole text in one call and returns
 * either the value or the error with the bytes consumed.
 */
#include "reader.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include <charconv>
#include <cmath>
#include <string>

namespace server {

namespace json = boost::json;
using boost::system::error_code;

namespace {

// Builds the value as Boost.JSON's own parser does, but reads doubles from their text.
struct PreciseHandler {
    // basic_parser reads these limits from its handler and fails when an object, array, key or
    // string grows past them; here they are what the json containers can hold.
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    // The value_stack must be reset before any push; that reset, in ReadFirstJSONValue, also sets
    // where the finished value lives.
    PreciseHandler(unsigned char* scratch, std::size_t size) : stack({}, scratch, size) {}

    json::value_stack stack;
    std::string number; // the parts of a number split across calls

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t n, error_code&) { return stack.push_object(n), true; }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t n, error_code&) { return stack.push_array(n), true; }
    bool on_key_part(json::string_view s, std::size_t, error_code&) {
        return stack.push_chars(s), true;
    }
    bool on_key(json::string_view s, std::size_t, error_code&) { return stack.push_key(s), true; }
    bool on_string_part(json::string_view s, std::size_t, error_code&) {
        return stack.push_chars(s), true;
    }
    bool on_string(json::string_view s, std::size_t, error_code&) {
        return stack.push_string(s), true;
    }
    bool on_number_part(json::string_view s, error_code&) {
        number.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, json::string_view, error_code&) {
        number.clear();
        return stack.push_int64(i), true;
    }
    bool on_uint64(std::uint64_t u, json::string_view, error_code&) {
        number.clear();
        return stack.push_uint64(u), true;
    }
    // The collected parts plus s form the whole number, say "0.1", and the from_chars result
    // replaces d only when it read every character. For "1e400" from_chars fails as out of range,
    // so d stays as Boost.JSON read it and the check below decides.
    bool on_double(double d, json::string_view s, error_code& error) {
        number.append(s.data(), s.size());
        double nearest = 0;
        auto [end, problem] =
            std::from_chars(number.data(), number.data() + number.size(), nearest);
        if (problem == std::errc() && end == number.data() + number.size())
            d = nearest;
        number.clear();
        // Too large for a double: refused rather than changed (a tiny one may become 0).
        if (!std::isfinite(d)) {
            error = json::error::exponent_overflow;
            return false;
        }
        return stack.push_double(d), true;
    }
    bool on_bool(bool b, error_code&) { return stack.push_bool(b), true; }
    bool on_null(error_code&) { return stack.push_null(), true; }
    bool on_comment_part(json::string_view, error_code&) { return true; }
    bool on_comment(json::string_view, error_code&) { return true; }
};

} // namespace

boost::system::result<json::value, JSONReadFault>
ReadFirstJSONValue(std::string_view text, const json::parse_options& options,
                   json::storage_ptr storage) {
    unsigned char scratch[1024]; // the parser's working stack, for all but deep values
    // basic_parser passes the arguments after options on to PreciseHandler's constructor, so the
    // scratch bytes go to the value_stack.
    json::basic_parser<PreciseHandler> parser(options, scratch, sizeof scratch);
    parser.handler().stack.reset(std::move(storage));
    // The text is the whole input: a number at its very end is complete.
    error_code error;
    // write_some stops after the first complete value, so trailing bytes are no error; used
    // becomes the fault's Offset.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), error);
    if (error)
        return JSONReadFault{error, used};
    return parser.handler().stack.release();
}

} // namespace server

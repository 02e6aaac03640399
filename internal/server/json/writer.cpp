/*
 * Writes a json::value as compact JSON text appended to a string, with AppendJSONValue,
 * appendObject and appendArray calling one another down the tree. Object members are written
 * sorted by key, so objects with the same members give the same text. Every number, integer or
 * not, goes through its double value and is written with its shortest round-trip digits: plainly
 * within [1e-6, 1e21), with an exponent outside. Strings are escaped so that the text stays inert
 * inside HTML and JavaScript.
 */
#include "writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace server {

namespace json = boost::json;

namespace {

// Numbers whose magnitude lies in [1e-6, 1e21) are written in plain notation, the rest with an
// exponent, as JavaScript and most JSON writers do.
constexpr double kPlainFrom = 1e-6;
constexpr double kPlainBelow = 1e21;

// Shortest round-trip digits of a finite, positive value and its decimal exponent:
// value = 0.d1d2d3... * 10^pointPosition.
struct Digits {
    std::string digits;
    // Example: 123.45 has digits "12345" and pointPosition 3; 0.00123 has digits "123" and
    // pointPosition -2.
    int pointPosition;
};

// to_chars in scientific form with no precision gives the shortest digits that read back to the
// same value. For example, 123.45 becomes "1.2345e+02", so digits "12345" and exponent 2 give
// pointPosition 3.
Digits shortestDigits(double value) {
    char buffer[64];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, result.ptr - buffer); // d[.ddd]e±XX
    std::size_t e = text.find('e');
    Digits out;
    for (char c : text.substr(0, e))
        if (c != '.')
            out.digits += c;
    int exponent = 0;
    std::string_view exponentText = text.substr(e + 1);
    // from_chars does not take a leading '+', so it is dropped; a '-' stays and is read.
    if (exponentText.front() == '+')
        exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    out.pointPosition = exponent + 1;
    return out;
}

// With digits "12345": pointPosition 3 gives "123.45", -2 gives "0.0012345", and 7 gives
// "1234500".
void appendPlain(std::string& out, const Digits& number) {
    const int count = static_cast<int>(number.digits.size());
    if (number.pointPosition <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-number.pointPosition), '0');
        out += number.digits;
    } else if (number.pointPosition >= count) {
        out += number.digits;
        out.append(static_cast<std::size_t>(number.pointPosition - count), '0');
    } else {
        out.append(number.digits, 0, number.pointPosition);
        out += '.';
        out.append(number.digits, number.pointPosition);
    }
}

// The exponent is one less than pointPosition. For example, 1.5e21 has digits "15" and
// pointPosition 22, written "1.5e+21"; 1e-7 has pointPosition -6, written "1e-7".
void appendExponent(std::string& out, const Digits& number) {
    out += number.digits[0];
    if (number.digits.size() > 1) {
        out += '.';
        out.append(number.digits, 1);
    }
    int exponent = number.pointPosition - 1;
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
}

void appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null"; // cannot come from parsed JSON; kept valid all the same
        return;
    }
    // signbit, unlike a comparison with zero, also catches -0.0, which is written "-0".
    if (std::signbit(value))
        out += '-';
    double magnitude = std::fabs(value);
    if (magnitude == 0) {
        out += '0';
        return;
    }
    Digits number = shortestDigits(magnitude);
    if (magnitude >= kPlainFrom && magnitude < kPlainBelow)
        appendPlain(out, number);
    else
        appendExponent(out, number);
}

const char* shortEscape(unsigned char c) {
    switch (c) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        return nullptr;
    }
}

// "<", ">" and "&" are escaped so that the text is inert inside HTML.
void appendUnicodeEscape(std::string& out, unsigned codePoint) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kHex[(codePoint >> shift) & 0xF];
}

// U+2028 and U+2029 end lines in JavaScript, so they are escaped as well.
bool isLineSeparatorAt(std::string_view text, std::size_t i) {
    // E2 80 A8 and E2 80 A9 are the UTF-8 bytes of U+2028 and U+2029; the test i + 2 < size keeps
    // all three reads inside the text.
    return i + 2 < text.size() && text[i] == '\xE2' && text[i + 1] == '\x80' &&
           (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
}

void appendObject(std::string& out, const json::object& object) {
    // Pointers are sorted so that members are not copied; keys compare byte by byte.
    std::vector<const json::key_value_pair*> members;
    members.reserve(object.size());
    for (const auto& member : object)
        members.push_back(&member);
    std::sort(members.begin(), members.end(),
              [](const auto* a, const auto* b) { return a->key() < b->key(); });
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0)
            out += ',';
        AppendJSONString(out, members[i]->key());
        out += ':';
        AppendJSONValue(out, members[i]->value());
    }
    out += '}';
}

void appendArray(std::string& out, const json::array& array) {
    out += '[';
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (i > 0)
            out += ',';
        AppendJSONValue(out, array[i]);
    }
    out += ']';
}

} // namespace

void AppendJSONString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        // As unsigned char, bytes from 0x80 up are not negative and pass through unchanged, except
        // the line separators.
        const auto c = static_cast<unsigned char>(text[i]);
        if (const char* escape = shortEscape(c))
            out += escape;
        else if (c < 0x20 || c == '<' || c == '>' || c == '&')
            appendUnicodeEscape(out, c);
        else if (isLineSeparatorAt(text, i)) {
            appendUnicodeEscape(out, text[i + 2] == '\xA8' ? 0x2028 : 0x2029);
            // Skips the separator's two trailing bytes; the loop's increment passes its first.
            i += 2;
        } else
            out += static_cast<char>(c);
    }
    out += '"';
}

void AppendJSONValue(std::string& out, const json::value& value) {
    switch (value.kind()) {
    case json::kind::null:
        out += "null";
        break;
    case json::kind::bool_:
        out += value.get_bool() ? "true" : "false";
        break;
    case json::kind::int64:
        appendNumber(out, static_cast<double>(value.get_int64()));
        break;
    case json::kind::uint64:
        appendNumber(out, static_cast<double>(value.get_uint64()));
        break;
    case json::kind::double_:
        appendNumber(out, value.get_double());
        break;
    case json::kind::string:
        AppendJSONString(out, value.get_string());
        break;
    case json::kind::array:
        appendArray(out, value.get_array());
        break;
    case json::kind::object:
        appendObject(out, value.get_object());
        break;
    }
}

} // namespace server

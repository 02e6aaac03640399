/*
 * Decides whether a value may go into a header line and splits comma-separated values: a value
 * over 16 KiB or holding a control byte is kept out, and each list element is trimmed of spaces
 * and tabs.
 */
#include "header_checks.hpp"

#include <algorithm>

namespace server {

namespace {

// No real value comes close to this.
constexpr std::size_t kMaxHeaderValue = 16 * 1024;
constexpr std::string_view kSpaces = " \t";

} // namespace

bool HoldsControlChar(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

bool FitsHeaderLine(std::string_view value) {
    return value.size() <= kMaxHeaderValue && !HoldsControlChar(value);
}

std::string_view WithoutSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos)
        return {};
    // For " \ta b\t", the first kept byte is at 2 and the last at 4, so the view is "a b".
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

std::vector<std::string_view> ListElements(std::string_view value) {
    std::vector<std::string_view> elements;
    // Running to start == size reads the element after the last comma too: "a, ,b" gives "a" and
    // "b", and "" gives nothing.
    for (std::size_t start = 0; start <= value.size();) {
        const auto end = std::min(value.find(',', start), value.size());
        const std::string_view element = WithoutSpaces(value.substr(start, end - start));
        if (!element.empty())
            elements.push_back(element);
        start = end + 1;
    }
    return elements;
}

} // namespace server

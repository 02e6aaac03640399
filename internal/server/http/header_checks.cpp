#include "header_checks.hpp"

#include <algorithm>

namespace server {

namespace {

// No real value comes close to this.
constexpr std::size_t kMaxHeaderValue = 16 * 1024;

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

} // namespace server

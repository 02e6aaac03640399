/*
 * Finds any byte below 0x20 or equal to 0x7F, each read unsigned so bytes above 0x7F never count.
 */
#include "header_value.hpp"

#include <algorithm>

namespace server {

bool HoldsControlChar(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

} // namespace server

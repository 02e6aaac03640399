/*
 * Converts bytes into lower-case hexadecimal text, two digits per byte.
 */
#include "crypto.hpp"

namespace server {

std::string ToHex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High nibble first: the byte 0xAB gives "a" then "b".
        hex += kDigits[data[i] >> 4];
        hex += kDigits[data[i] & 0xF];
    }
    return hex;
}

} // namespace server

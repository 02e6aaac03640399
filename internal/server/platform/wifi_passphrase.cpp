/*
 * Checks whether a string can serve as a WPA2-Personal key, and zeroes a secret string in place.
 * The Windows joining code and the profile builder both use these: the validator before a key goes
 * into a profile, and the wipe after the profile text has been converted.
 */
#include "wifi_join.hpp"

#include <algorithm>
#include <cctype>

namespace server {

namespace {

// IEEE 802.11i: a passphrase of 8 to 63 printable ASCII characters, or the 256-bit key as hex.
constexpr std::size_t kShortestPassphrase = 8;
constexpr std::size_t kLongestPassphrase = 63;
constexpr std::size_t kHexKeyLength = 64;

bool isPrintableASCII(char c) {
    return c >= 0x20 && c <= 0x7E;
}

bool isHexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool IsWifiPassphrase(std::string_view passphrase) {
    // A 64-character string is judged only as a raw hex key. Because passphrases stop at 63, 64
    // printable characters that are not all hex are refused.
    if (passphrase.size() == kHexKeyLength)
        return std::all_of(passphrase.begin(), passphrase.end(), isHexDigit);
    return passphrase.size() >= kShortestPassphrase && passphrase.size() <= kLongestPassphrase &&
           std::all_of(passphrase.begin(), passphrase.end(), isPrintableASCII);
}

void WipeSecret(std::string& secret) {
    // Writes through a volatile pointer so that the zeroing stores are not dropped as dead before
    // clear().
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

} // namespace server

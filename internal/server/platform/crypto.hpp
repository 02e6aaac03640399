#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace server {

/// SHA-256 of `text` as 64 lower-case hexadecimal digits; empty if the platform fails.
std::string Sha256Hex(std::string_view text);

/// MD5 of `text` as 32 lower-case hexadecimal digits; empty if the platform fails.
std::string Md5Hex(std::string_view text);

/// Fills `size` bytes at `out` from the platform's cryptographically secure random source;
/// false if it fails. Safe to call from any task.
bool SecureRandomBytes(unsigned char* out, std::size_t size);

/// `size` bytes at `data` as lower-case hexadecimal digits.
std::string ToHex(const unsigned char* data, std::size_t size);

} // namespace server

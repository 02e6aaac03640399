#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace server::mdns {

// The fixed parts of a DNS message (RFC 1035 §4.1) that multicast DNS uses.
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypeAAAA = 28;
inline constexpr std::uint16_t kClassIN = 1;
// RFC 6762 §10.2: the top bit of an answer's class is the cache-flush bit, not part of the class.
inline constexpr std::uint16_t kClassMask = 0x7FFF;
inline constexpr std::uint16_t kFlagResponse = 0x8000;
// RFC 6762 §17: no multicast DNS message is larger than this, jumbo frames included.
inline constexpr std::size_t kMaxMessage = 9000;
// RFC 6762 §5.1: the IPv4 group and port that multicast DNS questions go to.
inline constexpr std::string_view kGroupAddress = "224.0.0.251";
inline constexpr unsigned short kPort = 5353;

/// The big-endian 16-bit value at `offset`; the caller has checked that it lies inside.
inline std::uint16_t Read16(std::string_view message, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(message[offset]) << 8 |
                                      static_cast<std::uint8_t>(message[offset + 1]));
}

inline void Append16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

} // namespace server::mdns

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace server {

/// A domain name read from a DNS message: its uncompressed wire form (length-prefixed labels
/// ending in the empty label) and the offset just past it in the message.
struct WireName {
    std::string Labels;
    std::size_t Next = 0;
};

/// `name` in dotted form ("unit.local", a final dot allowed) as DNS wire labels; nothing when it
/// has no label, a label is empty or longer than 63 bytes, or the whole is longer than 255
/// (RFC 1035 §2.3.4).
std::optional<std::string> EncodeName(std::string_view name);

/// The name at `offset` in `message`. Compression pointers (RFC 1035 §4.1.4) must point before
/// the labels read last, so every jump goes further back; nothing when one does not, when a
/// label or pointer runs past the end, or when the name breaks a length limit.
std::optional<WireName> ReadName(std::string_view message, std::size_t offset);

/// Whether two names in wire form are the same, ASCII letters compared without case
/// (RFC 6762 §16).
bool SameName(std::string_view a, std::string_view b);

} // namespace server

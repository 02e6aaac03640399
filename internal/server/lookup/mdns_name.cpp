#include "mdns_name.hpp"

#include <boost/beast/core/string.hpp>

#include <cstdint>

namespace server {

namespace {

// RFC 1035 §2.3.4: labels of at most 63 bytes, names of at most 255 in wire form.
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxName = 255;
// The two top bits of a length byte: 00 a label, 11 a pointer; 01 and 10 are not in use.
constexpr std::uint8_t kPointerBits = 0xC0;
// Every jump goes further back, so the jumps end anyway; this keeps their number small.
constexpr int kMaxJumps = 64;

std::uint8_t byteAt(std::string_view message, std::size_t offset) {
    return static_cast<std::uint8_t>(message[offset]);
}

} // namespace

std::optional<std::string> EncodeName(std::string_view name) {
    if (name.ends_with('.'))
        name.remove_suffix(1);
    if (name.empty())
        return std::nullopt; // the root has no address to ask for
    std::string wire;
    while (!name.empty()) {
        const std::size_t dot = name.find('.');
        const std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > kMaxLabel)
            return std::nullopt;
        wire += static_cast<char>(label.size());
        wire += label;
        name.remove_prefix(dot == std::string_view::npos ? name.size() : dot + 1);
        if (dot != std::string_view::npos && name.empty())
            return std::nullopt; // an empty label after a dot
    }
    wire += '\0';
    if (wire.size() > kMaxName)
        return std::nullopt;
    return wire;
}

std::optional<WireName> ReadName(std::string_view message, std::size_t offset) {
    WireName name;
    std::size_t position = offset;
    std::size_t earliest = offset; // where the labels read last began; pointers go before it
    bool jumped = false;
    for (int jumps = 0;;) {
        if (position >= message.size())
            return std::nullopt;
        const std::uint8_t length = byteAt(message, position);
        if ((length & kPointerBits) == kPointerBits) {
            if (position + 1 >= message.size() || ++jumps > kMaxJumps)
                return std::nullopt;
            const std::size_t target = (static_cast<std::size_t>(length & ~kPointerBits) << 8) |
                                       byteAt(message, position + 1);
            if (target >= earliest)
                return std::nullopt;
            if (!jumped)
                name.Next = position + 2;
            jumped = true;
            position = earliest = target;
            continue;
        }
        if ((length & kPointerBits) != 0 || position + 1 + length > message.size())
            return std::nullopt;
        name.Labels.append(message.substr(position, 1 + length));
        if (name.Labels.size() > kMaxName)
            return std::nullopt;
        if (length == 0)
            break;
        position += 1 + length;
    }
    if (!jumped)
        name.Next = position + 1;
    return name;
}

bool SameName(std::string_view a, std::string_view b) {
    // Length bytes are below 64 and so never letters: comparing the whole form works.
    return boost::beast::iequals(a, b);
}

} // namespace server

/*
 * Builds multicast DNS answer messages byte by byte for tests that play a responder. MdnsAnswer
 * writes the header, an optional question and the given records. MdnsAnswerOfKind starts from one
 * A record whose name points back at the question, then changes its name, data, type or length to
 * make each named kind. Names are taken as ready wire bytes, so compression pointers can point
 * anywhere, even at themselves.
 */
#include "mdns_answers.hpp"

#include <lookup/mdns_name.hpp>
#include <lookup/mdns_wire.hpp>

#include <boost/asio/ip/address_v4.hpp>

namespace testing_support {

namespace {

namespace mdns = server::mdns;

// The largest UDP payload over IPv4.
constexpr std::size_t kLargestDatagram = 65507;
constexpr std::uint16_t kTypeTXT = 16;

// DNS fields are big-endian, so the high half is written first, each half by Append16.
void append32(std::string& out, std::uint32_t value) {
    mdns::Append16(out, static_cast<std::uint16_t>(value >> 16));
    mdns::Append16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

// A compression pointer to `offset`.
std::string pointerTo(std::size_t offset) {
    // The top two bits of the first byte mark a pointer, and the offset's upper six bits join them
    // there, so offset must be at most 0x3FFF. For example, pointerTo(0x3FFF) gives the bytes 0xFF
    // 0xFF.
    return {static_cast<char>(0xC0 | (offset >> 8)), static_cast<char>(offset & 0xFF)};
}

// The offset where the first record starts in an answer that repeats `question`.
std::size_t firstRecordAt(std::string_view question) {
    // This is the header, then the question name, then the question's 2-byte type and 2-byte
    // class.
    return mdns::kHeaderSize + question.size() + 4;
}

MdnsRecord addressRecord(std::string_view address) {
    // The name is a pointer to the question's name, which MdnsAnswer writes right after the
    // header.
    return {pointerTo(mdns::kHeaderSize), mdns::kTypeA, mdns::kClassIN, 10, AddressData(address)};
}

} // namespace

std::string MdnsAnswer(std::uint16_t id, std::string_view question,
                       const std::vector<MdnsRecord>& records, std::uint16_t flags) {
    std::string message;
    mdns::Append16(message, id);
    mdns::Append16(message, flags);
    // The question count is 1 or 0 and the answer count comes from records; the authority and
    // additional counts stay 0.
    mdns::Append16(message, question.empty() ? 0 : 1);
    mdns::Append16(message, static_cast<std::uint16_t>(records.size()));
    mdns::Append16(message, 0);
    mdns::Append16(message, 0);
    if (!question.empty()) {
        message += question;
        // The question always asks for an A record of class IN.
        mdns::Append16(message, mdns::kTypeA);
        mdns::Append16(message, mdns::kClassIN);
    }
    for (const auto& record : records) {
        message += record.name;
        mdns::Append16(message, record.type);
        mdns::Append16(message, record.recordClass);
        append32(message, record.timeToLive);
        mdns::Append16(message, static_cast<std::uint16_t>(record.data.size()));
        message += record.data;
    }
    return message;
}

std::string AddressData(std::string_view dotted) {
    const auto bytes = boost::asio::ip::make_address_v4(dotted).to_bytes();
    return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> MdnsAnswerOfKind(std::string_view kind, std::uint16_t id,
                                            std::string_view question, std::string_view address) {
    MdnsRecord record = addressRecord(address);
    if (kind == "valid")
        return MdnsAnswer(id, question, {record});
    if (kind == "truncated") {
        std::string whole = MdnsAnswer(id, question, {record});
        // Dropping the last two bytes leaves the A record's data two bytes short of its stated
        // length of 4.
        return whole.substr(0, whole.size() - 2);
    }
    if (kind == "huge") {
        std::string valid = MdnsAnswer(id, question, {record});
        // The padding record adds a 2-byte pointer name, 10 bytes of type, class, time to live and
        // length, and then the fill bytes. The whole message therefore comes to exactly
        // kLargestDatagram bytes.
        const std::size_t fill = kLargestDatagram - valid.size() - 2 - 10;
        MdnsRecord padding{pointerTo(mdns::kHeaderSize), kTypeTXT, mdns::kClassIN, 10,
                           std::string(fill, 'x')};
        return MdnsAnswer(id, question, {record, padding});
    }
    // For pointer_loop, the name points at the first record's own start, where this pointer sits,
    // so following it leads back to the same pointer.
    if (kind == "other_name")
        record.name = *server::EncodeName("torvik-ats-other.local");
    else if (kind == "pointer_loop")
        record.name = pointerTo(firstRecordAt(question));
    else if (kind == "pointer_past_end")
        record.name = pointerTo(0x3FFF);
    else if (kind == "aaaa_only")
        record = {pointerTo(mdns::kHeaderSize), mdns::kTypeAAAA, mdns::kClassIN, 10,
                  std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x71"};
    else if (kind == "zero_address")
        record.data = AddressData("0.0.0.0");
    else if (kind == "multicast_address")
        record.data = AddressData("224.0.0.251");
    else
        return std::nullopt;
    return MdnsAnswer(id, question, {record});
}

// MdnsAnswerOfKind handles each kind listed here; "valid" is left out.
std::vector<std::string> HostileMdnsKinds() {
    return {"other_name", "pointer_loop", "pointer_past_end", "truncated",
            "huge",       "aaaa_only",    "zero_address",     "multicast_address"};
}

} // namespace testing_support

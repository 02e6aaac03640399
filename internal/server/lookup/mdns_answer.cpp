#include "mdns_answer.hpp"

#include "mdns_name.hpp"
#include "mdns_wire.hpp"

#include <cstdint>

namespace server {

namespace {

using boost::asio::ip::address_v4;

// Far more records than any responder puts into one answer; a message claiming more is no
// answer to a question for one name.
constexpr unsigned kMaxRecords = 256;
constexpr unsigned kMaxQuestions = 16;
// Type, class, time to live and data length after a record's name.
constexpr std::size_t kRecordFixedSize = 10;
constexpr std::size_t kQuestionFixedSize = 4;
constexpr std::size_t kAddressSize = 4;
// The header's opcode (bits 11 to 14) and response code (bits 0 to 3): RFC 6762 §18.3 and
// §18.11 have answers with others ignored.
constexpr std::uint16_t kOpcodeAndRcode = 0x780F;

struct Counts {
    unsigned questions = 0;
    unsigned records = 0;
};

std::optional<Counts> readHeader(std::string_view message) {
    if (message.size() < mdns::kHeaderSize || message.size() > mdns::kMaxMessage)
        return std::nullopt;
    const std::uint16_t flags = mdns::Read16(message, 2);
    if ((flags & mdns::kFlagResponse) == 0 || (flags & kOpcodeAndRcode) != 0)
        return std::nullopt;
    Counts counts{mdns::Read16(message, 4), 0u + mdns::Read16(message, 6) +
                                                mdns::Read16(message, 8) +
                                                mdns::Read16(message, 10)};
    if (counts.questions > kMaxQuestions || counts.records > kMaxRecords)
        return std::nullopt;
    return counts;
}

// The offset after the question at `offset`, or nothing.
std::optional<std::size_t> skipQuestion(std::string_view message, std::size_t offset) {
    auto name = ReadName(message, offset);
    if (!name || name->Next + kQuestionFixedSize > message.size())
        return std::nullopt;
    return name->Next + kQuestionFixedSize;
}

struct Record {
    WireName name;
    std::uint16_t type = 0;
    std::uint16_t rrClass = 0;
    std::uint32_t timeToLive = 0;
    std::string_view data;
    std::size_t next = 0;
};

std::optional<Record> readRecord(std::string_view message, std::size_t offset) {
    auto name = ReadName(message, offset);
    if (!name || name->Next + kRecordFixedSize > message.size())
        return std::nullopt;
    const std::size_t fixed = name->Next;
    Record record;
    record.type = mdns::Read16(message, fixed);
    record.rrClass = mdns::Read16(message, fixed + 2) & mdns::kClassMask;
    record.timeToLive =
        std::uint32_t{mdns::Read16(message, fixed + 4)} << 16 | mdns::Read16(message, fixed + 6);
    const std::size_t dataLength = mdns::Read16(message, fixed + 8);
    const std::size_t dataStart = fixed + kRecordFixedSize;
    if (dataStart + dataLength > message.size())
        return std::nullopt;
    record.data = message.substr(dataStart, dataLength);
    record.next = dataStart + dataLength;
    record.name = std::move(*name);
    return record;
}

// An A record's address, when it is one that names `labels` and can be used. A zero lifetime
// is a goodbye (RFC 6762 §10.1): the address is being withdrawn.
std::optional<address_v4> usableAddress(const Record& record, std::string_view labels) {
    if (record.type != mdns::kTypeA || record.rrClass != mdns::kClassIN ||
        record.data.size() != kAddressSize || record.timeToLive == 0 ||
        !SameName(record.name.Labels, labels))
        return std::nullopt;
    address_v4::bytes_type bytes;
    for (std::size_t i = 0; i < kAddressSize; ++i)
        bytes[i] = static_cast<unsigned char>(record.data[i]);
    const address_v4 address(bytes);
    if (!IsUnicastAddress(address))
        return std::nullopt;
    return address;
}

} // namespace

std::optional<address_v4> FindAddress(std::string_view message, std::string_view labels) {
    auto counts = readHeader(message);
    if (!counts)
        return std::nullopt;
    std::size_t offset = mdns::kHeaderSize;
    for (unsigned i = 0; i < counts->questions; ++i) {
        auto next = skipQuestion(message, offset);
        if (!next)
            return std::nullopt;
        offset = *next;
    }
    // The whole message is read before its address counts: a malformed one is ignored whole.
    std::optional<address_v4> found;
    for (unsigned i = 0; i < counts->records; ++i) {
        auto record = readRecord(message, offset);
        if (!record)
            return std::nullopt;
        if (!found)
            found = usableAddress(*record, labels);
        offset = record->next;
    }
    return found;
}

bool IsUnicastAddress(const address_v4& address) {
    const auto first = address.to_bytes()[0];
    return first != 0 && !address.is_loopback() && !address.is_multicast() && first < 240;
}

} // namespace server

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

/// One resource record of a multicast DNS answer, its name already in wire form (labels or a
/// compression pointer), so tests can write broken ones too.
struct MdnsRecord {
    std::string name;
    std::uint16_t type = 1;        // A
    std::uint16_t recordClass = 1; // IN
    std::uint32_t timeToLive = 10; // RFC 6762 §6.7: at most 10 s in unicast answers
    std::string data;
};

/// An answer message: `id`, `flags` (a response with authority by default), the question for
/// `question` (wire labels; left out when empty) and `records`, all in the answer section.
std::string MdnsAnswer(std::uint16_t id, std::string_view question,
                       const std::vector<MdnsRecord>& records, std::uint16_t flags = 0x8400);

/// The four bytes of an A record for `dotted`.
std::string AddressData(std::string_view dotted);

/// What a responder at `address` sends back to the question `id` for `question` (wire labels)
/// when it answers in the way `kind` names: "valid", or one of the hostile kinds "other_name",
/// "pointer_loop", "pointer_past_end", "truncated", "huge" (65,507 bytes), "aaaa_only",
/// "zero_address", "multicast_address". Nothing for an unknown kind.
std::optional<std::string> MdnsAnswerOfKind(std::string_view kind, std::uint16_t id,
                                            std::string_view question, std::string_view address);

/// The hostile kinds, each of which gives no usable address.
std::vector<std::string> HostileMdnsKinds();

} // namespace testing_support

#include "mdns_question.hpp"

#include "mdns_name.hpp"
#include "mdns_wire.hpp"

namespace server {

std::optional<std::string> BuildAddressQuestion(std::string_view name) {
    auto labels = EncodeName(name);
    if (!labels)
        return std::nullopt;
    // RFC 6762 §18.1: a multicast question's ID is zero. The flags are all clear, one question
    // follows and no record: a plain query, answered by unicast since it comes from a port
    // other than 5353 (§6.7).
    std::string question(mdns::kHeaderSize, '\0');
    question[5] = 1; // QDCOUNT
    question += *labels;
    mdns::Append16(question, mdns::kTypeA);
    mdns::Append16(question, mdns::kClassIN);
    return question;
}

} // namespace server

// Any bytes as a multicast DNS answer: no crash, no read outside the message, and an address
// only when it is a usable one; any name read stays within its limits and the message.
#include <lookup/mdns_answer.hpp>
#include <lookup/mdns_name.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// RFC 1035 §2.3.4: at most 255 bytes in wire form.
constexpr std::size_t kMaxName = 255;

const std::string& askedLabels() {
    static const std::string labels = *server::EncodeName("torvik-ats-a1b2c3.local");
    return labels;
}

void checkNamesAt(std::string_view message) {
    for (std::size_t offset = 0; offset < message.size() && offset < 64; ++offset) {
        auto name = server::ReadName(message, offset);
        if (!name)
            continue;
        if (name->Labels.empty() || name->Labels.size() > kMaxName || name->Labels.back() != '\0' ||
            name->Next > message.size() || name->Next <= offset)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view message(reinterpret_cast<const char*>(data), size);
    auto address = server::FindAddress(message, askedLabels());
    if (address && !server::IsUnicastAddress(*address))
        std::abort();
    checkNamesAt(message);
    return 0;
}

// Any challenge: parameters are read and an Authorization value formed (or refused) without a
// crash, and a formed value always has the fixed shape.
#include <relay/digest.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view challenge(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"realm", "nonce", "qop", "algorithm", "opaque", "stale"}) {
        std::string value = server::ExtractParam(challenge, name);
        if (value.size() > challenge.size())
            std::abort();
    }
    std::string value = server::computeDigestAuthWithCnonce("admin", "pw", challenge, "POST",
                                                            "/rpc", "0123456789abcdef");
    if (!value.empty() && !value.starts_with("Digest username=\"admin\", realm=\""))
        std::abort();
    return 0;
}

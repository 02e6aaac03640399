// Any request body: decoding ends in a request or a described fault, never a crash.
#include <relay/rpc_request.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto request =
        server::DecodeRPCRequest(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size == 0 && (request || request.error() != "EOF"))
        std::abort();
    return 0;
}

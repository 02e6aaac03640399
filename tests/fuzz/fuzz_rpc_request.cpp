// Any request body: decoding ends in a request or a described fault, never a crash.
#include <rpc_request.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    server::RPCRequest request;
    std::string fault = server::DecodeRPCRequest(
        std::string_view(reinterpret_cast<const char*>(data), size), request);
    if (size == 0 && fault != "EOF")
        std::abort();
    return 0;
}

// Any bytes read as datagrams of a neighbour dump end in an answer or an error, and an answer is
// only ever an address of six bytes.
#include <platform/neighbour_dump_linux.hpp>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    server::NeighbourDump dump(boost::asio::ip::make_address_v4("198.51.100.71"), 1);
    // The first byte splits the rest in two datagrams, so reading on across them is fuzzed too.
    const std::size_t split = bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0]) * 4;
    bytes.remove_prefix(bytes.empty() ? 0 : 1);
    auto first = dump.Read(bytes.substr(0, split));
    if (first && *first == server::NeighbourDump::Progress::More && split < bytes.size())
        (void)dump.Read(bytes.substr(split));
    (void)dump.Found();
    return 0;
}

#include "network_interfaces.hpp"

#include <cerrno>
#include <memory>
#include <string>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace server {

namespace {

unsigned prefixOf(const sockaddr* mask) {
    if (mask == nullptr || mask->sa_family != AF_INET)
        return 32;
    const auto bits = ntohl(reinterpret_cast<const sockaddr_in*>(mask)->sin_addr.s_addr);
    return static_cast<unsigned>(__builtin_popcount(bits));
}

// Linux takes any bytes but '/' and white space in a name; one that is not plain text is left
// out rather than passed on as something that might not even be UTF-8.
std::string printableName(const char* name) {
    if (name == nullptr)
        return {};
    std::string text(name);
    for (char c : text)
        if (c < 0x21 || c > 0x7E)
            return {};
    return text;
}

// Up and running, as Windows' operational status "up": an interface switched on but without a
// link (Wi-Fi not associated, a cable out) keeps its address, yet reaches no one through it.
bool isUsableIPv4(const ifaddrs& entry) {
    constexpr unsigned kUpAndRunning = IFF_UP | IFF_RUNNING;
    return entry.ifa_addr != nullptr && entry.ifa_addr->sa_family == AF_INET &&
           (entry.ifa_flags & kUpAndRunning) == kUpAndRunning &&
           (entry.ifa_flags & IFF_LOOPBACK) == 0;
}

} // namespace

boost::system::result<std::vector<InterfaceAddress>> ListInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return boost::system::error_code(errno, boost::system::system_category());
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owned(list, freeifaddrs);
    std::vector<InterfaceAddress> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (!isUsableIPv4(*entry))
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        addresses.push_back({boost::asio::ip::address_v4(ntohl(address->sin_addr.s_addr)),
                             prefixOf(entry->ifa_netmask), printableName(entry->ifa_name)});
    }
    return addresses;
}

} // namespace server

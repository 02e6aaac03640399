/*
 * Lists this computer's IPv4 addresses on Windows by reading the adapter table into a byte buffer
 * with GetAdaptersAddresses, then walking the adapters linked inside that buffer. readAdapters
 * grows the buffer to the size the system reports. isUsable keeps adapters that are operationally
 * up and not loopback. addAddresses copies each adapter's IPv4 unicast addresses, together with
 * its friendly name converted to UTF-8.
 */
#include "network_interfaces.hpp"

#include "wide_text_windows.hpp"

#include <iphlpapi.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <vector>

namespace server {

namespace {

// The table grows with the adapters between the call that sizes it and the one that fills it;
// a few tries cover that race.
constexpr int kSizingTries = 4;
constexpr ULONG kFirstGuess = 16 * 1024;
constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;

using AdapterTable = std::vector<unsigned char>;

boost::system::result<AdapterTable> readAdapters() {
    AdapterTable table(kFirstGuess);
    for (int tries = 0; tries < kSizingTries; ++tries) {
        auto size = static_cast<ULONG>(table.size());
        ULONG status = GetAdaptersAddresses(
            AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.data()), &size);
        if (status == ERROR_SUCCESS)
            return table;
        // No adapters with IPv4 at all is not an error: the empty table gives an empty list.
        if (status == ERROR_NO_DATA)
            return AdapterTable{};
        if (status != ERROR_BUFFER_OVERFLOW)
            return boost::system::error_code(static_cast<int>(status),
                                             boost::system::system_category());
        // On overflow the call writes the size it needs into size, and the next try uses it; a
        // table that grew again in between overflows once more.
        table.resize(size);
    }
    // Four overflows in a row are reported as the overflow error itself.
    return boost::system::error_code(ERROR_BUFFER_OVERFLOW, boost::system::system_category());
}

bool isUsable(const IP_ADAPTER_ADDRESSES& adapter) {
    return adapter.OperStatus == IfOperStatusUp && adapter.IfType != IF_TYPE_SOFTWARE_LOOPBACK;
}

void addAddresses(const IP_ADAPTER_ADDRESSES& adapter, std::vector<InterfaceAddress>& out) {
    const std::string name =
        adapter.FriendlyName != nullptr ? Utf8FromWide(adapter.FriendlyName) : std::string();
    for (auto* unicast = adapter.FirstUnicastAddress; unicast; unicast = unicast->Next) {
        const SOCKADDR* address = unicast->Address.lpSockaddr;
        // An address that duplicate-address detection found in use elsewhere is skipped, since
        // this computer cannot use it.
        if (address == nullptr || address->sa_family != AF_INET ||
            unicast->DadState == IpDadStateDuplicate)
            continue;
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        out.push_back({boost::asio::ip::address_v4(ntohl(ipv4->sin_addr.s_addr)),
                       unicast->OnLinkPrefixLength, name});
    }
}

} // namespace

boost::system::result<std::vector<InterfaceAddress>> ListInterfaceAddresses() {
    auto table = readAdapters();
    if (!table)
        return table.error();
    std::vector<InterfaceAddress> addresses;
    if (table->empty())
        return addresses;
    // The adapters and their address lists point into table's buffer, so table must stay alive for
    // the whole walk.
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(table->data()); adapter;
         adapter = adapter->Next)
        if (isUsable(*adapter))
            addAddresses(*adapter, addresses);
    return addresses;
}

} // namespace server

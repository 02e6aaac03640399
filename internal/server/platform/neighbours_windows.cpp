#include "neighbours.hpp"

#include <iphlpapi.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>

namespace server {

namespace {

struct TableRelease {
    void operator()(MIB_IPNET_TABLE2* table) const { FreeMibTable(table); }
};

// The states in which the entry holds an address this computer has seen answer (or was given).
bool isKnown(const MIB_IPNET_ROW2& row) {
    switch (row.State) {
    case NlnsReachable:
    case NlnsStale:
    case NlnsDelay:
    case NlnsProbe:
    case NlnsPermanent:
        return !row.IsUnreachable;
    default:
        return false;
    }
}

bool isEntryFor(const MIB_IPNET_ROW2& row, const boost::asio::ip::address_v4& address) {
    return row.Address.si_family == AF_INET &&
           ntohl(row.Address.Ipv4.sin_addr.s_addr) == address.to_uint();
}

} // namespace

// Reads the table only: ResolveIpNetEntry2 would ask the network and may block for seconds, and
// the page asks after a call to the address, which has resolved it.
boost::system::result<std::optional<MacAddress>>
FindNeighbour(const boost::asio::ip::address_v4& address) {
    MIB_IPNET_TABLE2* read = nullptr;
    const DWORD status = GetIpNetTable2(AF_INET, &read);
    if (status == ERROR_NOT_FOUND)
        return std::optional<MacAddress>(); // an empty table
    if (status != NO_ERROR)
        return boost::system::error_code(static_cast<int>(status),
                                         boost::system::system_category());
    const std::unique_ptr<MIB_IPNET_TABLE2, TableRelease> table(read);
    std::optional<MacAddress> found;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IPNET_ROW2& row = table->Table[i];
        if (!isEntryFor(row, address) || !isKnown(row) ||
            row.PhysicalAddressLength != MacAddress().size())
            continue;
        MacAddress mac;
        std::copy_n(row.PhysicalAddress, mac.size(), mac.begin());
        if (found && *found != mac)
            return std::optional<MacAddress>(); // two interfaces disagree: neither is evidence
        found = mac;
    }
    return found;
}

} // namespace server

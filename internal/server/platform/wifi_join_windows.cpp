// Joining through Native Wifi. The default path never scans nor asks for the current connection:
// since Windows 11 24H2 those need the user's location consent and otherwise fail.
#include "wifi_join.hpp"

#include "wide_text_windows.hpp"
#include "wifi_profile.hpp"

// The address table's declarations in iphlpapi.h need Winsock's first.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <wlanapi.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace server {

namespace {

// Native Wifi's client version of Windows Vista and later.
constexpr DWORD kClientVersion = 2;
constexpr DWORD kPollMilliseconds = 250;

// Native Wifi's reason codes (wlanapi.h; the MinGW headers do not carry them).
constexpr DWORD kReasonSuccess = 0;
constexpr DWORD kReasonNotVisible = 0x28002;
constexpr DWORD kReasonNetworkNotAvailable = 0x2800B;
constexpr DWORD kReasonKeyMismatch = 0x2800D;
constexpr DWORD kReasonSecurityFailure = 0x38006;
constexpr DWORD kReasonSecurityTimeout = 0x38007;
constexpr DWORD kReasonSecurityFirst = 0x40000; // the security module's own codes
constexpr DWORD kReasonSecurityLast = 0x4FFFF;
// RFC 3927 §2.1: 169.254/16, what Windows gives itself when no DHCP server answers.
constexpr std::uint32_t kLinkLocalNetwork = 0xA9FE0000;
constexpr std::uint32_t kLinkLocalMask = 0xFFFF0000;

/// How a connection attempt ended, filled by Native Wifi's notification thread.
struct Outcome {
    std::mutex mutex;
    /// Set when `reason` is: Native Wifi's thread sets it, the joining thread waits for it.
    HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    GUID adapterId{};
    std::optional<DWORD> reason;
};

/// What lasts between calls: the client handle and the adapter this program connected.
struct Joined {
    HANDLE handle = nullptr;
    std::optional<GUID> adapterId;
    Outcome outcome;
};

// Never destroyed: the process may end while a call still uses it.
Joined& joined() {
    static auto* state = new Joined;
    return *state;
}

WifiFailure failure(WifiFault fault, std::string detail = {}) {
    return {fault, std::move(detail)};
}

std::string systemWords(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = length ? Utf8FromWide(std::wstring_view(text, length))
                               : "Windows error " + std::to_string(code);
    LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();
    return words;
}

std::string reasonWords(DWORD reason) {
    wchar_t text[512] = {};
    if (WlanReasonCodeToString(reason, 512, text, nullptr) != ERROR_SUCCESS)
        return "Windows reason " + std::to_string(reason);
    return Utf8FromWide(text);
}

struct MemoryRelease {
    void operator()(void* memory) const { WlanFreeMemory(memory); }
};

boost::system::result<HANDLE, WifiFailure> client() {
    auto& state = joined();
    if (state.handle)
        return state.handle;
    DWORD version = 0;
    HANDLE handle = nullptr;
    const DWORD status = WlanOpenHandle(kClientVersion, nullptr, &version, &handle);
    if (status != ERROR_SUCCESS)
        return failure(WifiFault::Unavailable, systemWords(status));
    state.handle = handle;
    return handle;
}

bool radioOn(HANDLE handle, const GUID& adapterId) {
    DWORD size = 0;
    void* data = nullptr;
    if (WlanQueryInterface(handle, &adapterId, wlan_intf_opcode_radio_state, nullptr, &size, &data,
                           nullptr) != ERROR_SUCCESS)
        return true; // unknown: let the connection attempt tell
    const std::unique_ptr<void, MemoryRelease> owned(data);
    const auto* radio = static_cast<const WLAN_RADIO_STATE*>(data);
    for (DWORD i = 0; i < radio->dwNumberOfPhys && i < 64; ++i)
        if (radio->PhyRadioState[i].dot11SoftwareRadioState == dot11_radio_state_on &&
            radio->PhyRadioState[i].dot11HardwareRadioState == dot11_radio_state_on)
            return true;
    return false;
}

// The adapter to join with: the first whose radio is on.
boost::system::result<GUID, WifiFailure> adapter() {
    auto handle = client();
    if (!handle)
        return handle.error();
    WLAN_INTERFACE_INFO_LIST* list = nullptr;
    const DWORD status = WlanEnumInterfaces(*handle, nullptr, &list);
    if (status != ERROR_SUCCESS)
        return failure(WifiFault::Unavailable, systemWords(status));
    const std::unique_ptr<void, MemoryRelease> owned(list);
    if (list->dwNumberOfItems == 0)
        return failure(WifiFault::NoAdapter);
    for (DWORD i = 0; i < list->dwNumberOfItems; ++i)
        if (radioOn(*handle, list->InterfaceInfo[i].InterfaceGuid))
            return list->InterfaceInfo[i].InterfaceGuid;
    return failure(WifiFault::WifiOff);
}

bool isUnitNetwork(const DOT11_SSID& ssid) {
    return ssid.uSSIDLength == kUnitNetworkName.size() &&
           std::memcmp(ssid.ucSSID, kUnitNetworkName.data(), kUnitNetworkName.size()) == 0;
}

// Runs on Native Wifi's own thread: records how the attempt on our adapter ended.
void CALLBACK onNotification(WLAN_NOTIFICATION_DATA* data, void* context) {
    if (data->NotificationSource != WLAN_NOTIFICATION_SOURCE_ACM)
        return;
    const bool complete = data->NotificationCode == wlan_notification_acm_connection_complete;
    const bool failed = data->NotificationCode == wlan_notification_acm_connection_attempt_fail;
    if ((!complete && !failed) || data->dwDataSize < sizeof(WLAN_CONNECTION_NOTIFICATION_DATA))
        return;
    const auto* connection = static_cast<const WLAN_CONNECTION_NOTIFICATION_DATA*>(data->pData);
    auto* outcome = static_cast<Outcome*>(context);
    std::lock_guard lock(outcome->mutex);
    // Windows may be busy with another network on the adapter meanwhile: only ours counts.
    if (!IsEqualGUID(data->InterfaceGuid, outcome->adapterId) ||
        !isUnitNetwork(connection->dot11Ssid))
        return;
    outcome->reason = connection->wlanReasonCode;
    SetEvent(outcome->changed);
}

WifiFailure failureOf(DWORD reason) {
    if (reason == kReasonKeyMismatch || reason == kReasonSecurityFailure ||
        reason == kReasonSecurityTimeout ||
        (reason >= kReasonSecurityFirst && reason <= kReasonSecurityLast))
        return failure(WifiFault::WrongPassword, reasonWords(reason));
    if (reason == kReasonNotVisible || reason == kReasonNetworkNotAvailable)
        return failure(WifiFault::NotInRange, reasonWords(reason));
    return failure(WifiFault::SystemRefused, reasonWords(reason));
}

WifiResult connect(HANDLE handle, const GUID& adapterId, std::string_view passphrase) {
    std::string profile = BuildWifiProfile(kUnitNetworkName, passphrase);
    std::wstring wide = WideFromUtf8(profile);
    WipeSecret(profile);
    DOT11_SSID ssid{};
    ssid.uSSIDLength = static_cast<ULONG>(kUnitNetworkName.size());
    std::memcpy(ssid.ucSSID, kUnitNetworkName.data(), kUnitNetworkName.size());
    WLAN_CONNECTION_PARAMETERS parameters{};
    // A temporary profile: Windows saves nothing, so the next unit's passphrase never meets this
    // one.
    parameters.wlanConnectionMode = wlan_connection_mode_temporary_profile;
    parameters.strProfile = wide.c_str();
    parameters.pDot11Ssid = &ssid;
    parameters.dot11BssType = dot11_BSS_type_infrastructure;
    const DWORD status = WlanConnect(handle, &adapterId, &parameters, nullptr);
    std::fill(wide.begin(), wide.end(), L'\0');
    if (status != ERROR_SUCCESS)
        return failure(WifiFault::SystemRefused, systemWords(status));
    return {};
}

DWORD millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

WifiResult waitForConnection(Outcome& outcome, std::chrono::steady_clock::time_point deadline) {
    if (!outcome.changed ||
        WaitForSingleObject(outcome.changed, millisecondsUntil(deadline)) != WAIT_OBJECT_0)
        return failure(WifiFault::TimedOut);
    std::lock_guard lock(outcome.mutex);
    if (*outcome.reason != kReasonSuccess)
        return failureOf(*outcome.reason);
    return {};
}

bool isLinkLocal(const SOCKADDR_INET& address) {
    return (ntohl(address.Ipv4.sin_addr.s_addr) & kLinkLocalMask) == kLinkLocalNetwork;
}

// Whether the adapter holds an IPv4 address that DHCP gave it (not one it gave itself).
bool hasAddress(const GUID& adapterId) {
    NET_LUID luid{};
    if (ConvertInterfaceGuidToLuid(&adapterId, &luid) != NO_ERROR)
        return false;
    MIB_UNICASTIPADDRESS_TABLE* table = nullptr;
    if (GetUnicastIpAddressTable(AF_INET, &table) != NO_ERROR)
        return false;
    bool found = false;
    for (ULONG i = 0; i < table->NumEntries && !found; ++i) {
        const auto& row = table->Table[i];
        found = row.InterfaceLuid.Value == luid.Value && row.DadState == IpDadStatePreferred &&
                !isLinkLocal(row.Address);
    }
    FreeMibTable(table);
    return found;
}

WifiResult waitForAddress(const GUID& adapterId, std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
        if (hasAddress(adapterId))
            return {};
        Sleep(kPollMilliseconds);
    }
    return failure(WifiFault::TimedOut);
}

} // namespace

WifiResult CheckWifiJoining() {
    auto found = adapter();
    if (!found)
        return found.error();
    return {};
}

WifiResult JoinUnitNetwork(std::string_view passphrase, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!IsWifiPassphrase(passphrase))
        return failure(WifiFault::WrongPassword, "not a Wi-Fi passphrase");
    auto found = adapter();
    if (!found)
        return found.error();
    const GUID adapterId = *found;
    auto& state = joined();
    {
        std::lock_guard lock(state.outcome.mutex);
        state.outcome.adapterId = adapterId;
        state.outcome.reason.reset();
        ResetEvent(state.outcome.changed);
    }
    DWORD previous = 0;
    DWORD status = WlanRegisterNotification(state.handle, WLAN_NOTIFICATION_SOURCE_ACM, TRUE,
                                            onNotification, &state.outcome, nullptr, &previous);
    if (status != ERROR_SUCCESS)
        return failure(WifiFault::SystemRefused, systemWords(status));
    auto done = connect(state.handle, adapterId, passphrase);
    if (done)
        done = waitForConnection(state.outcome, deadline);
    if (done)
        done = waitForAddress(adapterId, deadline);
    WlanRegisterNotification(state.handle, WLAN_NOTIFICATION_SOURCE_NONE, TRUE, nullptr, nullptr,
                             nullptr, &previous);
    if (!done) {
        // An attempt still under way, or a connection without an address, is ended here; after
        // a refusal Windows is already back on its own way and is left alone.
        if (done.error().Fault == WifiFault::TimedOut)
            WlanDisconnect(state.handle, &adapterId, nullptr);
        return done;
    }
    state.adapterId = adapterId;
    return {};
}

WifiResult LeaveUnitNetwork() {
    auto& state = joined();
    if (!state.adapterId || !state.handle)
        return {};
    const DWORD status = WlanDisconnect(state.handle, &*state.adapterId, nullptr);
    if (status != ERROR_SUCCESS)
        return failure(WifiFault::SystemRefused, systemWords(status));
    state.adapterId.reset();
    return {};
}

} // namespace server

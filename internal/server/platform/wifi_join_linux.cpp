// Joining through NetworkManager, the system's network service on desktop Linux, over the system
// bus (DBUS_SYSTEM_BUS_ADDRESS, when set, names another bus).
#include "wifi_join.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace server {

namespace {

// The D-Bus names of NetworkManager: its service, the manager's object, and the interfaces whose
// methods and properties are used below.
constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManagerPath = "/org/freedesktop/NetworkManager";
constexpr const char* kManager = "org.freedesktop.NetworkManager";
constexpr const char* kDevice = "org.freedesktop.NetworkManager.Device";
constexpr const char* kActive = "org.freedesktop.NetworkManager.Connection.Active";
constexpr const char* kIP4Config = "org.freedesktop.NetworkManager.IP4Config";

// A call that NetworkManager does not answer in this time has hung; the join's own limit covers
// the wait for the network.
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;
// How often waitForAddress rereads the activation's state; with a 30-second limit that is at most
// about 120 rounds.
constexpr auto kPollInterval = std::chrono::milliseconds(250);

// NetworkManager's own numbers (its D-Bus API, enum NMDeviceType, NMActiveConnectionState,
// NMDeviceState and NMDeviceStateReason).
constexpr std::uint32_t kWifiDeviceType = 2;
// wifiDevice takes any device state above Unavailable (20) as one it can join with.
constexpr std::uint32_t kDeviceUnmanaged = 10;
constexpr std::uint32_t kDeviceUnavailable = 20;
constexpr std::uint32_t kActivated = 2;
constexpr std::uint32_t kDeactivated = 4;
constexpr std::uint32_t kReasonNoSecrets = 7;
constexpr std::uint32_t kReasonSupplicantDisconnect = 8;
constexpr std::uint32_t kReasonSupplicantTimeout = 11;
constexpr std::uint32_t kReasonSsidNotFound = 53;

// Flushes queued messages before closing; closing ends the activation bound to this connection.
struct BusRelease {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageRelease {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageRelease>;

/// A D-Bus error, freed when it goes.
struct BusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    BusError() = default;
    BusError(const BusError&) = delete;
    ~BusError() { sd_bus_error_free(&error); }
    // The bus's own message when it sent one, or else the system text for the code, since sd-bus
    // returns errors as negative errno values.
    std::string words(int code) const {
        if (error.message)
            return error.message;
        return std::strerror(-code);
    }
};

/// What lasts between calls: the bus connection (a join bound to it ends when it closes, the
/// program's end included) and what this program activated. Used by one call at a time.
struct Joined {
    std::unique_ptr<sd_bus, BusRelease> bus;
    std::string device;
    std::string active;
};

// Never destroyed: the process may end while a call still uses it.
Joined& joined() {
    // Allocated on first use; initialising a function-local static is thread-safe.
    static auto* state = new Joined;
    return *state;
}

WifiFailure failure(WifiFault fault, std::string detail = {}) {
    return {fault, std::move(detail)};
}

// Opens the system bus on first use and keeps it in joined(), so every later call and the
// activation bound to it share one connection; the timeout applies to each method call on it.
boost::system::result<sd_bus*, WifiFailure> bus() {
    auto& state = joined();
    if (state.bus)
        return state.bus.get();
    sd_bus* opened = nullptr;
    const int code = sd_bus_open_system(&opened);
    if (code < 0)
        return failure(WifiFault::Unavailable,
                       std::string("no system bus: ") + std::strerror(-code));
    sd_bus_set_method_call_timeout(opened, kCallTimeoutMicroseconds);
    state.bus.reset(opened);
    return opened;
}

// Asks the bus daemon whether NetworkManager's name has an owner; a failed call or an unreadable
// reply counts as not running.
bool managerRuns(sd_bus* bus) {
    BusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &error.error, &reply, "s",
                           kService) < 0)
        return false;
    Message owned(reply);
    int has = 0;
    return sd_bus_message_read(reply, "b", &has) >= 0 && has;
}

// Reads one uint32 property ('u') of a NetworkManager object; a failure is SystemRefused with the
// bus's words.
boost::system::result<std::uint32_t, WifiFailure>
readUnsigned(sd_bus* bus, const std::string& path, const char* interface, const char* name) {
    BusError error;
    std::uint32_t value = 0;
    const int code = sd_bus_get_property_trivial(bus, kService, path.c_str(), interface, name,
                                                 &error.error, 'u', &value);
    if (code < 0)
        return failure(WifiFault::SystemRefused, error.words(code));
    return value;
}

bool readFlag(sd_bus* bus, const char* name) {
    BusError error;
    // Starts at 1 so that a flag that cannot be read counts as on, and a read failure alone never
    // reports Wi-Fi as off.
    int value = 1;
    sd_bus_get_property_trivial(bus, kService, kManagerPath, kManager, name, &error.error, 'b',
                                &value);
    return value != 0;
}

// Lists the manager's device object paths; a failed call gives an empty list, which wifiDevice
// reports as NoAdapter.
std::vector<std::string> devices(sd_bus* bus) {
    BusError error;
    sd_bus_message* reply = nullptr;
    std::vector<std::string> paths;
    if (sd_bus_call_method(bus, kService, kManagerPath, kManager, "GetDevices", &error.error,
                           &reply, "") < 0)
        return paths;
    Message owned(reply);
    if (sd_bus_message_enter_container(reply, 'a', "o") < 0)
        return paths;
    const char* path = nullptr;
    // Each path points into the reply, so it is copied while owned still holds the message.
    while (sd_bus_message_read(reply, "o", &path) > 0)
        paths.emplace_back(path);
    return paths;
}

// The Wi-Fi device to join with: the first that NetworkManager manages and can use.
boost::system::result<std::string, WifiFailure> wifiDevice(sd_bus* bus) {
    bool anyWifi = false;
    bool anyUnmanaged = false;
    for (const auto& path : devices(bus)) {
        auto type = readUnsigned(bus, path, kDevice, "DeviceType");
        if (!type || *type != kWifiDeviceType)
            continue;
        anyWifi = true;
        auto state = readUnsigned(bus, path, kDevice, "State");
        // A Wi-Fi device whose state cannot be read is skipped, though it still counts as Wi-Fi.
        if (!state)
            continue;
        if (*state == kDeviceUnmanaged)
            anyUnmanaged = true;
        else if (*state > kDeviceUnavailable)
            return path;
    }
    // The faults are chosen in this order: no Wi-Fi device; the radio switched off in software or
    // hardware; an unmanaged adapter; and otherwise no managed device above Unavailable, reported
    // as Wi-Fi off as well.
    if (!anyWifi)
        return failure(WifiFault::NoAdapter);
    if (!readFlag(bus, "WirelessEnabled") || !readFlag(bus, "WirelessHardwareEnabled"))
        return failure(WifiFault::WifiOff);
    if (anyUnmanaged)
        return failure(WifiFault::Unavailable, "NetworkManager does not manage the Wi-Fi adapter");
    return failure(WifiFault::WifiOff);
}

// The checks shared by CheckWifiJoining and JoinUnitNetwork, in order: the bus, then
// NetworkManager running, then a usable device.
boost::system::result<std::string, WifiFailure> usableDevice() {
    auto opened = bus();
    if (!opened)
        return opened.error();
    if (!managerRuns(*opened))
        return failure(WifiFault::Unavailable, "NetworkManager is not running");
    return wifiDevice(*opened);
}

// Appends one "key": value entry of an a{sv} dictionary.
template <class... Value>
int appendEntry(sd_bus_message* m, const char* key, const char* type, Value... value) {
    // Each step runs only when the one before it succeeded, so the first negative code is
    // returned; activate then drops the whole message.
    int code = sd_bus_message_open_container(m, 'e', "sv");
    if (code >= 0)
        code = sd_bus_message_append(m, "s", key);
    if (code >= 0)
        code = sd_bus_message_open_container(m, 'v', type);
    if (code >= 0)
        code = sd_bus_message_append(m, type, value...);
    if (code >= 0)
        code = sd_bus_message_close_container(m);
    if (code >= 0)
        code = sd_bus_message_close_container(m);
    return code;
}

// The SSID is written as a byte array ('ay') of the name's bytes, with no terminating zero, which
// appendEntry's single-value append does not build.
int appendSsid(sd_bus_message* m) {
    int code = sd_bus_message_open_container(m, 'e', "sv");
    if (code >= 0)
        code = sd_bus_message_append(m, "s", "ssid");
    if (code >= 0)
        code = sd_bus_message_open_container(m, 'v', "ay");
    if (code >= 0)
        code =
            sd_bus_message_append_array(m, 'y', kUnitNetworkName.data(), kUnitNetworkName.size());
    if (code >= 0)
        code = sd_bus_message_close_container(m);
    if (code >= 0)
        code = sd_bus_message_close_container(m);
    return code;
}

// Opens one "group": {entries} of the a{sa{sv}} settings.
int openGroup(sd_bus_message* m, const char* group) {
    // Leaves two containers open, the dict entry and its inner array; closeGroup closes both, so
    // each openGroup needs exactly one closeGroup after it.
    int code = sd_bus_message_open_container(m, 'e', "sa{sv}");
    if (code >= 0)
        code = sd_bus_message_append(m, "s", group);
    if (code >= 0)
        code = sd_bus_message_open_container(m, 'a', "{sv}");
    return code;
}

int closeGroup(sd_bus_message* m) {
    int code = sd_bus_message_close_container(m);
    if (code >= 0)
        code = sd_bus_message_close_container(m);
    return code;
}

// The connection: the unit's network by name, WPA2-Personal, an IPv4 address asked by DHCP.
int appendSettings(sd_bus_message* m, const char* passphrase) {
    // A std::string gives the 's' append a NUL-terminated c_str(), which a string_view does not
    // promise.
    const std::string name(kUnitNetworkName);
    int code = sd_bus_message_open_container(m, 'a', "{sa{sv}}");
    if (code >= 0)
        code = openGroup(m, "connection");
    if (code >= 0)
        code = appendEntry(m, "id", "s", name.c_str());
    if (code >= 0)
        code = appendEntry(m, "type", "s", "802-11-wireless");
    // With autoconnect off, NetworkManager does not start this connection by itself.
    if (code >= 0)
        code = appendEntry(m, "autoconnect", "b", 0);
    if (code >= 0)
        code = closeGroup(m);
    if (code >= 0)
        code = openGroup(m, "802-11-wireless");
    if (code >= 0)
        code = appendSsid(m);
    if (code >= 0)
        code = appendEntry(m, "mode", "s", "infrastructure");
    if (code >= 0)
        code = closeGroup(m);
    if (code >= 0)
        code = openGroup(m, "802-11-wireless-security");
    if (code >= 0)
        code = appendEntry(m, "key-mgmt", "s", "wpa-psk");
    if (code >= 0)
        code = appendEntry(m, "psk", "s", passphrase);
    if (code >= 0)
        code = closeGroup(m);
    if (code >= 0)
        code = openGroup(m, "ipv4");
    if (code >= 0)
        code = appendEntry(m, "method", "s", "auto");
    if (code >= 0)
        code = closeGroup(m);
    // The unit's network gives no IPv6; waiting for it would only delay the join.
    if (code >= 0)
        code = openGroup(m, "ipv6");
    if (code >= 0)
        code = appendEntry(m, "method", "s", "ignore");
    if (code >= 0)
        code = closeGroup(m);
    if (code >= 0)
        code = sd_bus_message_close_container(m);
    return code;
}

// Not saved to disk, and dropped by NetworkManager when this program's bus connection closes,
// so a program that dies leaves nothing behind.
int appendOptions(sd_bus_message* m) {
    int code = sd_bus_message_open_container(m, 'a', "{sv}");
    if (code >= 0)
        code = appendEntry(m, "persist", "s", "volatile");
    if (code >= 0)
        code = appendEntry(m, "bind-activation", "s", "dbus-client");
    if (code >= 0)
        code = sd_bus_message_close_container(m);
    return code;
}

// Builds the AddAndActivateConnection2 call by hand: the settings, the device, "/" as the specific
// object (none), and the options. It returns the path of the active connection that the wait and
// the leave use.
boost::system::result<std::string, WifiFailure> activate(sd_bus* bus, const std::string& device,
                                                         std::string_view passphrase) {
    sd_bus_message* built = nullptr;
    int code = sd_bus_message_new_method_call(bus, &built, kService, kManagerPath, kManager,
                                              "AddAndActivateConnection2");
    if (code < 0)
        return failure(WifiFault::SystemRefused, std::strerror(-code));
    Message call(built);
    // Copied only to get NUL-terminated text for the append, and wiped as soon as it is in the
    // message.
    std::string secret(passphrase);
    code = appendSettings(built, secret.c_str());
    WipeSecret(secret);
    if (code >= 0)
        code = sd_bus_message_append(built, "oo", device.c_str(), "/");
    if (code >= 0)
        code = appendOptions(built);
    if (code < 0)
        return failure(WifiFault::SystemRefused, std::strerror(-code));
    BusError error;
    sd_bus_message* reply = nullptr;
    // A timeout of 0 uses the bus's default, which bus() set to five seconds.
    code = sd_bus_call(bus, built, 0, &error.error, &reply);
    if (code < 0)
        return failure(WifiFault::SystemRefused, error.words(code));
    Message answer(reply);
    const char* settingsPath = nullptr;
    const char* activePath = nullptr;
    // The reply starts with the settings path and the active path; only the active connection is
    // kept.
    if (sd_bus_message_read(reply, "oo", &settingsPath, &activePath) < 0)
        return failure(WifiFault::SystemRefused, "NetworkManager gave no active connection");
    return std::string(activePath);
}

// Turns the device's last state reason into a fault. If the property cannot be read, reason stays
// 0, and the default case reports "reason 0".
WifiFailure stopped(sd_bus* bus, const std::string& device) {
    BusError error;
    std::uint32_t state = 0;
    std::uint32_t reason = 0;
    sd_bus_message* reply = nullptr;
    if (sd_bus_get_property(bus, kService, device.c_str(), kDevice, "StateReason", &error.error,
                            &reply, "(uu)") >= 0) {
        Message owned(reply);
        sd_bus_message_read(reply, "(uu)", &state, &reason);
    }
    switch (reason) {
    case kReasonNoSecrets:
    case kReasonSupplicantDisconnect:
    case kReasonSupplicantTimeout:
        return failure(WifiFault::WrongPassword);
    case kReasonSsidNotFound:
        return failure(WifiFault::NotInRange);
    default:
        return failure(WifiFault::SystemRefused, "NetworkManager stopped the connection (reason " +
                                                     std::to_string(reason) + ")");
    }
}

// Whether NetworkManager has given the activation an IPv4 address.
bool hasAddress(sd_bus* bus, const std::string& active) {
    BusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_get_property(bus, kService, active.c_str(), kActive, "Ip4Config", &error.error,
                            &reply, "o") < 0)
        return false;
    Message config(reply);
    const char* read = nullptr;
    // Ip4Config is "/" while the activation has no IPv4 configuration yet.
    if (sd_bus_message_read(reply, "o", &read) < 0 || std::string_view(read) == "/")
        return false;
    const std::string path = read;
    // reply is reused for the second read: config still owns the first message, and addresses owns
    // the second.
    if (sd_bus_get_property(bus, kService, path.c_str(), kIP4Config, "AddressData", &error.error,
                            &reply, "aa{sv}") < 0)
        return false;
    Message addresses(reply);
    if (sd_bus_message_enter_container(reply, 'a', "a{sv}") < 0)
        return false;
    // At least one entry in AddressData means the activation has an address.
    return sd_bus_message_at_end(reply, false) == 0;
}

// Errors are ignored: this runs only after a failed wait, whose fault is what the caller reports.
void deactivate(sd_bus* bus, const std::string& active) {
    BusError error;
    sd_bus_call_method(bus, kService, kManagerPath, kManager, "DeactivateConnection", &error.error,
                       nullptr, "o", active.c_str());
}

WifiResult waitForAddress(sd_bus* bus, const std::string& device, const std::string& active,
                          std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
        auto state = readUnsigned(bus, active, kActive, "State");
        // A failed activation is removed at once: its object goes with it.
        if (!state || *state == kDeactivated)
            return stopped(bus, device);
        // Activated alone is not enough: the join counts only once an IPv4 address is on it.
        if (*state == kActivated && hasAddress(bus, active))
            return {};
        std::this_thread::sleep_for(kPollInterval);
    }
    return failure(WifiFault::TimedOut);
}

} // namespace

// Makes the same checks as a join, opening and keeping the bus if needed, but changes nothing.
WifiResult CheckWifiJoining() {
    auto device = usableDevice();
    if (!device)
        return device.error();
    return {};
}

WifiResult JoinUnitNetwork(std::string_view passphrase, std::chrono::steady_clock::duration limit) {
    // Taken before the checks and the activation, so their time counts against the limit too.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Checked here as well so that a bad passphrase never reaches NetworkManager.
    if (!IsWifiPassphrase(passphrase))
        return failure(WifiFault::WrongPassword, "not a Wi-Fi passphrase");
    auto device = usableDevice();
    if (!device)
        return device.error();
    // This cannot fail: usableDevice has just opened the bus, and joined() keeps it.
    sd_bus* connection = *bus();
    auto active = activate(connection, *device, passphrase);
    if (!active)
        return active.error();
    auto done = waitForAddress(connection, *device, *active, deadline);
    // A failed or timed-out wait ends the activation, so no half-made connection stays up;
    // joined() is left as it was.
    if (!done) {
        deactivate(connection, *active);
        return done;
    }
    // Recorded only after the address arrived, so LeaveUnitNetwork ends only a join that
    // succeeded.
    joined().device = *device;
    joined().active = *active;
    return {};
}

// With nothing recorded, or no bus, there is nothing to end, and it returns at once.
WifiResult LeaveUnitNetwork() {
    auto& state = joined();
    if (state.active.empty() || !state.bus)
        return {};
    BusError error;
    const int code = sd_bus_call_method(state.bus.get(), kService, kManagerPath, kManager,
                                        "DeactivateConnection", &error.error, nullptr, "o",
                                        state.active.c_str());
    // Already gone (the network went away, or someone else ended it) is as good as left.
    if (code < 0 &&
        !sd_bus_error_has_name(&error.error,
                               "org.freedesktop.NetworkManager.ConnectionNotActive") &&
        !sd_bus_error_has_name(&error.error, SD_BUS_ERROR_UNKNOWN_OBJECT))
        return failure(WifiFault::SystemRefused, error.words(code));
    // Cleared only after a leave or an already-gone answer, so a refused leave can be tried again.
    state.active.clear();
    state.device.clear();
    return {};
}

} // namespace server

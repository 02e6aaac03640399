#pragma once

#include <string>
#include <string_view>

namespace server {

/// The Native Wifi profile (XML) of a WPA2-Personal network named `name`, with AES, connected by
/// hand only and never switched to on its own. The name goes in as hex (and as text when it is
/// printable ASCII); every character of the text is escaped. A 64-digit hex `passphrase` is the
/// key itself (networkKey), any other a passphrase. Holds the passphrase: wipe it after use.
std::string BuildWifiProfile(std::string_view name, std::string_view passphrase);

} // namespace server

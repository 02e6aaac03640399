#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace server {

/// The DNS message asking for the A record of `name` (dotted, e.g. "unit.local") as a
/// one-shot multicast DNS question (RFC 6762 §5.1); nothing when `name` cannot be one.
std::optional<std::string> BuildAddressQuestion(std::string_view name);

} // namespace server

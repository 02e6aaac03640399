#pragma once

#include <string>
#include <string_view>

namespace server {

/// `text` (UTF-8) as the UTF-16 that the Windows wide-character calls take; invalid sequences
/// become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);

} // namespace server

#pragma once

#include <string>
#include <string_view>

namespace server {

/// `text` (UTF-8) as the UTF-16 that the Windows wide-character calls take; invalid sequences
/// become U+FFFD.
std::wstring WideFromUtf8(std::string_view text);

/// `text` (UTF-16, as the Windows wide-character calls give it) as UTF-8; unpaired surrogates
/// become U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

} // namespace server

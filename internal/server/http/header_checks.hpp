#pragma once

#include <string_view>

namespace server {

/// True when `text` holds a control character (0x00-0x1F or 0x7F): such a value could end or
/// split a header line, so it never goes into one.
bool HoldsControlChar(std::string_view text);

/// True when `value` can go into a header line as it is, whole: no control character, and far
/// shorter than a line the header parsers refuse (Beast's throws past 64 KiB).
bool FitsHeaderLine(std::string_view value);

} // namespace server

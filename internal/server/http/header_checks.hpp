#pragma once

#include <string_view>
#include <vector>

namespace server {

/// True when `text` holds a control character (0x00-0x1F or 0x7F): such a value could end or
/// split a header line, so it never goes into one.
bool HoldsControlChar(std::string_view text);

/// True when `value` can go into a header line as it is, whole: no control character, and far
/// shorter than a line the header parsers refuse (Beast's throws past 64 KiB).
bool FitsHeaderLine(std::string_view value);

/// `text` without the spaces and tabs around it (RFC 9110 §5.6.3).
std::string_view WithoutSpaces(std::string_view text);

/// The elements of a comma-separated field value (RFC 9110 §5.6.1), each without the spaces and
/// tabs around it; empty elements are left out, as recipients must.
std::vector<std::string_view> ListElements(std::string_view value);

} // namespace server

#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace server {

/// Appends `text` as a JSON string literal. Besides what JSON requires, "<", ">", "&", U+2028
/// and U+2029 are escaped, so the text is inert inside HTML and a JavaScript string.
void AppendJSONString(std::string& out, std::string_view text);

/// Appends `value` as JSON: object members in ascending key order at every depth, numbers as
/// double-precision values in their shortest form, strings as AppendJSONString writes them.
void AppendJSONValue(std::string& out, const boost::json::value& value);

} // namespace server

#pragma once

#include <boost/json/parse_options.hpp>
#include <boost/json/value.hpp>

#include <string_view>

namespace server {

/// Reads the first JSON value of `text`, leaving any bytes after it, and returns how many bytes
/// it used. Every number with a fraction or exponent becomes the double nearest to its digits
/// (Boost.JSON's own reading can be one unit in the last place off); one too large for a double
/// is an error (json::error::exponent_overflow). The value is built in `value`'s storage. On
/// failure `error` is set.
std::size_t ReadFirstJSONValue(std::string_view text, const boost::json::parse_options& options,
                               boost::json::value& value, boost::system::error_code& error);

} // namespace server

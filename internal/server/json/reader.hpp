#pragma once

#include <boost/json/parse_options.hpp>
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include <string_view>

namespace server {

/// Why reading JSON stopped, and after how many bytes.
struct JSONReadFault {
    boost::system::error_code Error;
    std::size_t Offset = 0;
};

/// The first JSON value of `text`, built in `storage`; any bytes after it are left unread. Every
/// number with a fraction or exponent becomes the double nearest to its digits (Boost.JSON's own
/// reading can be one unit in the last place off); one too large for a double is a fault
/// (json::error::exponent_overflow).
boost::system::result<boost::json::value, JSONReadFault>
ReadFirstJSONValue(std::string_view text, const boost::json::parse_options& options,
                   boost::json::storage_ptr storage = {});

} // namespace server

#pragma once

#include <boost/system/error_code.hpp>

namespace server {

/// Why a multicast DNS search found no address (category "multicast DNS").
enum class MulticastLookupError {
    NoAnswer = 1,
    NoNetwork,
    InvalidName,
    TooManySearches,
};

boost::system::error_code make_error_code(MulticastLookupError error);

} // namespace server

template <> struct boost::system::is_error_code_enum<server::MulticastLookupError> {
    static constexpr bool value = true;
};

#pragma once

#include <base/result.hpp>

#include <string>
#include <string_view>

namespace server {

/// Why a join request is refused, as the code its answer carries.
enum class JoinRequestFault {
    BadRequest,      ///< not a JSON object with a string "password"
    UnexpectedField, ///< a member other than "password" (a network's name, say): the name is fixed
    InvalidPassword, ///< not 8 to 63 printable ASCII characters nor 64 hex digits
};

/// The passphrase of a join request's body, {"password":"..."}, checked as a Wi-Fi passphrase;
/// or why the request is refused. The words of a refusal never hold the passphrase.
boost::system::result<std::string, JoinRequestFault> ReadJoinRequest(std::string_view body);

} // namespace server

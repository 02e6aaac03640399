#pragma once

#include <base/clock.hpp>
#include <base/http_types.hpp>
#include <base/result.hpp>

#include <string>
#include <string_view>

namespace server {

/// The whole exchange with the unit, redirects included: connect, send, header and body.
inline constexpr auto kExchangeLimit = std::chrono::seconds(8);

/// What the unit answered.
struct UnitAnswer {
    unsigned Status = 0;
    std::string Body;      ///< whole, or what was read before a read error
    std::string Challenge; ///< the first WWW-Authenticate value, if any
};

/// POSTs `body` as application/json to the http:// `url` and reads the answer, following
/// redirects, all before `deadline` (kExchangeLimit after the exchange's start, or the call's).
/// `authorization`, when non-empty, is sent only to the host and port that `url` names. Only an
/// answer with a final status (200 to 599) is an answer. A failure reads "Post \"<url>\": <why>".
asio::awaitable<Result<UnitAnswer>> PostJSON(std::string_view url, const std::string& body,
                                             const std::string& authorization,
                                             Clock::time_point deadline);

} // namespace server

#pragma once

#include "unit_address.hpp"

#include <base/clock.hpp>
#include <base/http_types.hpp>
#include <base/result.hpp>

#include <chrono>
#include <string>

namespace server {

/// One exchange with the unit, redirects included: connect, send, header and body.
inline constexpr auto kExchangeLimit = std::chrono::seconds(8);

/// When a step toward the unit must have ended, and the length of that limit, for the words of
/// a failure ("no answer within 8 s").
struct TimeLimit {
    Clock::time_point End;
    std::chrono::seconds Length;
};

/// What the unit answered.
struct UnitAnswer {
    unsigned Status = 0;
    std::string Body;      ///< whole, or what was read before a read error
    std::string Challenge; ///< the first WWW-Authenticate value, if any
    bool FromUnit = false; ///< from the call's own endpoint, not a host a redirect pointed at
};

/// The endpoint that `address` stands for now: itself when it is an address, else what its
/// name is looked up to (a ".local" name by multicast DNS), within `limit`. A failure reads
/// "Post \"http://<ip>/rpc\": <why>".
asio::awaitable<Result<ResolvedUnit>> ResolveUnit(const UnitAddress& address, TimeLimit limit);

/// POSTs `body` as application/json to http://<unit>/rpc and reads the answer, following
/// redirects, all within `limit`. Every request to the unit's host goes to the endpoint it was
/// resolved to, never looked up again; `authorization`, when non-empty, goes only there. Only an
/// answer with a final status (200 to 599) is an answer. A failure reads "Post \"<url>\": <why>".
asio::awaitable<Result<UnitAnswer>> PostJSON(const ResolvedUnit& unit, const std::string& body,
                                             const std::string& authorization, TimeLimit limit);

} // namespace server

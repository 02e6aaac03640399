#pragma once

#include <base/http_types.hpp>

#include <optional>
#include <string>

namespace server {

/// What the unit answered.
struct UnitAnswer {
    unsigned Status = 0;
    std::string Body;      ///< whole, or what was read before a read error
    std::string Challenge; ///< the first WWW-Authenticate value, if any
};

/// Either the unit's answer or, when none came, why.
struct ExchangeResult {
    std::optional<UnitAnswer> Answer;
    std::string Error;
};

/// POSTs `body` as application/json to the http:// `url` and reads the answer, following
/// redirects, all within one 8 s limit. `authorization`, when non-empty, is sent only to the
/// host and port that `url` names.
asio::awaitable<ExchangeResult> PostJSON(std::string_view url, const std::string& body,
                                         const std::string& authorization);

} // namespace server

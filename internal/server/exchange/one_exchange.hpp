#pragma once

#include "unit_client.hpp"

#include <base/http_types.hpp>

#include <boost/system/result.hpp>
#include <boost/url/url_view.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace server {

/// Real answers are a few KiB; a larger body is refused rather than buffered.
inline constexpr std::uint64_t kAnswerBodyLimit = 16 * 1024 * 1024;

/// One request to a unit: its start line and fields as they go on the wire, and the body that
/// follows them (empty for a GET).
struct UnitRequest {
    std::string Header;
    std::string_view Body;
};

/// The unit's answer to one request, where a redirect points, and whether the connection can
/// carry another request.
struct HopAnswer {
    UnitAnswer Answer;
    std::string Location;
    bool Reusable = false; ///< read whole, and the unit keeps the connection open
};

/// Why one exchange brought no answer.
struct HopFailure {
    enum class Reason {
        Transport,             ///< connecting, writing or reading failed: `Error` says how
        MalformedAnswer,       ///< the answer's body broke the HTTP rules or a limit: `Error`
        UnusableStatus,        ///< 101, or a code outside 100 to 599: `Status`
        TooManyInterimAnswers, ///< informational answers without end
    };
    Reason Cause = Reason::Transport;
    error_code Error;
    unsigned Status = 0;
    bool NothingSent = false; ///< not one byte of the request left, so it may go again elsewhere
};

/// Connects `socket` to the host and port of `url` (port 80 when it names none): an address as
/// it is, a name through the system's lookup. The endpoint it reached, or why it could not.
asio::awaitable<boost::system::result<tcp::endpoint>> ConnectTo(tcp::socket& socket,
                                                                const boost::urls::url_view& url);

/// Sends `request` on `socket` and reads the answer after any informational ones. A read error
/// after the header ends the body there and keeps what was read; a body over the limits or
/// malformed fails, and so does a status that is no final one (200 to 599).
asio::awaitable<boost::system::result<HopAnswer, HopFailure>>
ExchangeOnce(tcp::socket& socket, const UnitRequest& request);

/// True for the statuses whose Location the call follows: 301, 302, 303, 307 and 308.
bool IsRedirect(unsigned status);

/// The port `url` names, or HTTP's 80 when it names none ("host" or "host:").
unsigned short PortOf(const boost::urls::url_view& url);

} // namespace server

#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

/// One answer as a test sees it; `error` says why there was none.
struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers; ///< names in lower case
    std::string body;
    std::string error;
    double seconds = 0; ///< how long the exchange took
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Call {
    Call(std::string method = "GET", std::string target = "/", std::string body = {},
         Headers headers = {})
        : method(std::move(method)), target(std::move(target)), body(std::move(body)),
          headers(std::move(headers)) {}

    std::string method;
    std::string target;
    std::string body;
    Headers headers; ///< added, or replacing Host
    std::string address = "127.0.0.1";
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

/// Sends one HTTP/1.1 request to `port` on loopback and reads the answer.
Reply Fetch(unsigned short port, const Call& call);

/// The body of the page's call of `method` on the unit at `ip`, with `extra` members (written as
/// JSON, joined as they are) after the method; nothing is escaped, so a test can send hostile
/// values.
std::string CallBody(const std::string& ip, const std::string& method = "Shelly.GetDeviceInfo",
                     const std::string& extra = "");

/// POSTs `body` to /api/rpc on `port`, as the page does.
Reply PostRPC(unsigned short port, const std::string& body);

/// Writes `bytes` to `port` and reads until the peer closes or `timeout` passes.
std::string RawExchange(unsigned short port, const std::string& bytes,
                        std::chrono::milliseconds timeout);

} // namespace testing_support

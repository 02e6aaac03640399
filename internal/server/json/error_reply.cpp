/*
 * Builds the JSON error reply: an HTTP/1.1 response (version 11) with the given status and a body
 * escaped by AppendJSONString.
 */
#include "error_reply.hpp"

#include "writer.hpp"

namespace server {

HTTPResponse JSONError(http::status status, std::string_view message) {
    HTTPResponse response{status, 11};
    response.set(http::field::content_type, "application/json");
    std::string body = "{\"error\":";
    AppendJSONString(body, message);
    body += "}\n";
    response.body() = std::move(body);
    return response;
}

} // namespace server

#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace server {

/// `time` as an HTTP date in the fixed form RFC 9110 §5.6.7 requires of senders
/// ("Sun, 06 Nov 1994 08:49:37 GMT").
std::string FormatHTTPDate(std::chrono::sys_seconds time);

/// The header fields every answer carries (Date, Cache-Control, X-Content-Type-Options), each
/// ending in CR LF. The date is formatted at most once a second per thread; the view lasts until
/// the next call on the same thread.
std::string_view CommonAnswerFields();

/// The same fields without Cache-Control, for an answer that says itself how it may be kept.
std::string_view CommonAnswerFieldsOwnCaching();

/// The common fields for `response`: its own Cache-Control, when it has one, replaces ours.
template <class Response> std::string_view CommonAnswerFieldsFor(const Response& response) {
    return response.count("Cache-Control") ? CommonAnswerFieldsOwnCaching() : CommonAnswerFields();
}

} // namespace server

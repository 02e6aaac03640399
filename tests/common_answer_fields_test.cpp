/*
 * Tests the HTTP date formatting and the common header lines added to answers. It checks the fixed
 * date form on chosen instants, the full set of lines, and the set that leaves caching to an
 * answer carrying its own Cache-Control.
 */
#include <base/http_types.hpp>
#include <http/common_answer_fields.hpp>

#include <gtest/gtest.h>

#include <regex>

namespace {

using namespace std::chrono;

TEST(FormatHTTPDate, WritesTheFixedFormInGMT) {
    const struct {
        sys_seconds time;
        const char* text;
    } cases[] = {
        {sys_days{1994y / November / 6} + 8h + 49min + 37s, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {sys_seconds{}, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {sys_days{2024y / February / 29} + 23h + 59min + 59s, "Thu, 29 Feb 2024 23:59:59 GMT"},
        {sys_days{2038y / January / 19} + 3h + 14min + 8s, "Tue, 19 Jan 2038 03:14:08 GMT"},
        {sys_days{2026y / December / 31} + 12h, "Thu, 31 Dec 2026 12:00:00 GMT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(server::FormatHTTPDate(c.time), c.text);
    }
}

TEST(CommonAnswerFields, NameTheDateCachingAndSniffingEachOnALine) {
    const std::string fields(server::CommonAnswerFields());
    // The Date line changes with the clock, so only its shape is matched, followed by the exact
    // remaining lines in order.
    const std::regex expected("Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
                              "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                              "\\d\\d:\\d\\d:\\d\\d GMT\r\n"
                              "Cache-Control: no-store\r\n"
                              "X-Content-Type-Options: nosniff\r\n");
    EXPECT_TRUE(std::regex_match(fields, expected)) << fields;
}

TEST(CommonAnswerFields, LeaveCachingToAnAnswerThatSaysHow) {
    const std::string fields(server::CommonAnswerFieldsOwnCaching());
    const std::regex expected("Date: [^\r\n]+ GMT\r\n"
                              "X-Content-Type-Options: nosniff\r\n");
    EXPECT_TRUE(std::regex_match(fields, expected)) << fields;

    // An answer that sets its own Cache-Control gets the variant without one; an answer that sets
    // none gets the full set with no-store.
    server::HTTPResponse kept{server::http::status::ok, 11};
    kept.set(server::http::field::cache_control, "no-cache");
    EXPECT_EQ(server::CommonAnswerFieldsFor(kept), server::CommonAnswerFieldsOwnCaching());
    const server::HTTPResponse plain{server::http::status::ok, 11};
    EXPECT_EQ(server::CommonAnswerFieldsFor(plain), server::CommonAnswerFields());
}

} // namespace

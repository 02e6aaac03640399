// The header fields of every kind of answer the built program gives, read off the wire.
#include <fixtures.hpp>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <regex>

namespace {

using namespace testing_support;
namespace http = boost::beast::http;
using Answer = http::response<http::string_body>;

// Upper bound on one whole exchange, from sending the request to the connection closing.
constexpr auto kExchangeLimit = std::chrono::seconds(10);
// Generous: the answer's second and the test's clock reading may lie apart on a busy machine.
constexpr double kDateSlackSeconds = 5;

// One request to send and the answer expected for it. isPage chooses whether the page-only fields
// must be present or absent, and isHead makes the parser skip the body the answer announces.
struct AnswerKind {
    const char* name;
    std::string request; ///< everything after the request line's target, built per case
    int status;
    bool isPage;
    bool isHead = false;
};

// RFC 9110 §5.6.7's IMF-fixdate, the only form a sender may use.
const std::regex kIMFFixdate("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d "
                             "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d{4} "
                             "\\d\\d:\\d\\d:\\d\\d GMT");
// One quoted hash source. A SHA-256 digest is 32 bytes, which base64 writes as 43 characters plus
// one '=' of padding, 44 in all.
const std::regex kHashSource("'sha256-[A-Za-z0-9+/]{43}='");
const std::string kHashList = "'sha256-[A-Za-z0-9+/]{43}='( 'sha256-[A-Za-z0-9+/]{43}=')*";
// Matched against the whole field with regex_match, so the directives must come in exactly this
// order and nothing may be added.
const std::regex kPagePolicy("default-src 'none'; script-src " + kHashList + "; style-src " +
                             kHashList +
                             "; img-src data:; connect-src 'self'; base-uri 'none'; "
                             "form-action 'none'; frame-ancestors 'none'");

// Seconds between now and an IMF-fixdate; a huge value when it does not parse.
double secondsFromNow(const std::string& date) {
    std::tm parts{};
    // strptime must consume the date to its last character. Anything left over, such as a trailing
    // space, leaves end short of the terminator and counts as unparsable.
    const char* end = strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (end == nullptr || *end != '\0')
        return 1e9;
    // timegm reads parts as UTC, and the difference is positive when the date lies ahead of the
    // clock.
    return std::difftime(timegm(&parts), std::time(nullptr));
}

// The whole answer, parsed by Beast; a HEAD answer's announced length is not read as a body.
Answer parseAnswer(const std::string& raw, bool isHead, std::string& fault) {
    http::response_parser<http::string_body> parser;
    parser.skip(isHead);
    // Eager mode lets the single put carry the parser past the header and into the body.
    parser.eager(true);
    parser.body_limit(16 * 1024 * 1024);
    boost::system::error_code error;
    parser.put(boost::asio::buffer(raw), error);
    // A short or broken answer records a fault with its first 300 bytes for the test to print. The
    // partly parsed message is still returned.
    if (error || !parser.is_done())
        fault = "unreadable answer (" + error.message() + "): " + raw.substr(0, 300);
    return parser.release();
}

std::string rpcCall(unsigned short port, const std::string& body,
                    const std::string& moreFields = "") {
    // Connection: close asks the program to close after one answer. Content-Length is the exact
    // body size, so oversized bodies are announced truthfully.
    return "POST /api/rpc HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
           "\r\nContent-Type: application/json\r\n" + moreFields +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

std::string simpleCall(const std::string& method, const std::string& target,
                       const std::string& moreFields = "") {
    // Host has no port here and no Content-Length is sent, so a POST built with it carries no
    // body.
    return method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + moreFields +
           "Connection: close\r\n\r\n";
}

class AnswerHeaders : public ProgramAndUnit {
  protected:
    // Built on each call because the port, the unit's address and a port nothing listens on come
    // from the running fixture. The two large cases, a 2 MiB body and a 70 KiB cookie, are sized
    // to draw the 413 and 431 answers.
    std::vector<AnswerKind> kinds() {
        const unsigned short p = port();
        const std::string unitCall = CallBody(unit().Address());
        const std::string closed = "127.0.0.1:" + std::to_string(ClosedPort());
        return {
            {"page GET", simpleCall("GET", "/"), 200, true},
            {"page HEAD", simpleCall("HEAD", "/"), 200, true, true},
            {"page POST elsewhere", simpleCall("POST", "/x?y=1"), 200, true},
            {"redirect", simpleCall("GET", "/a/../b"), 301, false},
            {"relay success", rpcCall(p, unitCall), 200, false},
            {"relay HEAD", simpleCall("HEAD", "/api/rpc"), 405, false, true},
            {"relay bad JSON", rpcCall(p, "{nope"), 400, false},
            {"relay foreign origin", rpcCall(p, unitCall, "Origin: http://evil.example\r\n"), 403,
             false},
            {"relay wrong method", simpleCall("GET", "/api/rpc"), 405, false},
            {"relay unreachable unit", rpcCall(p, CallBody(closed)), 502, false},
            {"malformed request", "GARBAGE\r\n\r\n", 400, false},
            {"unparsable target", simpleCall("GET", "/%zz"), 400, false},
            {"body too large", rpcCall(p, std::string(2 * 1024 * 1024, ' ')), 413, false},
            {"header too large",
             simpleCall("GET", "/", "Cookie: c=" + std::string(70 * 1024, 'x') + "\r\n"), 431,
             false},
        };
    }
};

void expectOnce(const Answer& answer, const char* name, const std::string& value) {
    // Counting first catches a duplicated field that looking up the first value alone would miss.
    EXPECT_EQ(answer.count(name), 1u) << name;
    EXPECT_EQ(answer[name], value) << name;
}

TEST_F(AnswerHeaders, EveryKindOfAnswerCarriesTheCarefulFields) {
    ASSERT_NE(port(), 0);
    for (const AnswerKind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        std::string fault;
        const Answer answer =
            parseAnswer(RawExchange(port(), kind.request, kExchangeLimit), kind.isHead, fault);
        // An unreadable answer ends the whole test, not only this kind, since nothing after it
        // could be checked.
        ASSERT_EQ(fault, "");
        EXPECT_EQ(answer.result_int(), kind.status);

        const std::string date = answer[http::field::date];
        EXPECT_EQ(answer.count(http::field::date), 1u);
        EXPECT_TRUE(std::regex_match(date, kIMFFixdate)) << date;
        // The date must lie within five seconds of now, in either direction.
        EXPECT_LE(std::abs(secondsFromNow(date)), kDateSlackSeconds) << date;
        expectOnce(answer, "X-Content-Type-Options", "nosniff");
        expectOnce(answer, "Cache-Control", "no-store");

        if (kind.isPage) {
            const std::string policy = answer["Content-Security-Policy"];
            EXPECT_EQ(answer.count("Content-Security-Policy"), 1u);
            EXPECT_TRUE(std::regex_match(policy, kPagePolicy)) << policy;
            expectOnce(answer, "X-Frame-Options", "DENY");
            expectOnce(answer, "Referrer-Policy", "no-referrer");
        } else {
            // Relay, redirect and error answers must carry none of the page's policy fields.
            for (const char* pageOnly :
                 {"Content-Security-Policy", "X-Frame-Options", "Referrer-Policy"})
                EXPECT_EQ(answer.count(pageOnly), 0u) << pageOnly;
        }
    }
}

TEST_F(AnswerHeaders, HeadAnswersTheFieldsGetDoes) {
    // One fault string serves both parses, so a fault in either one fails the assertion.
    std::string fault;
    const Answer get =
        parseAnswer(RawExchange(port(), simpleCall("GET", "/"), kExchangeLimit), false, fault);
    const Answer head =
        parseAnswer(RawExchange(port(), simpleCall("HEAD", "/"), kExchangeLimit), true, fault);
    ASSERT_EQ(fault, "");
    EXPECT_EQ(head.body(), "");
    // The vectors keep the fields in order, so the same fields in a different order also fail.
    std::vector<std::pair<std::string, std::string>> getFields, headFields;
    // The two answers may fall in different seconds.
    for (const auto& field : get.base())
        if (field.name() != http::field::date)
            getFields.emplace_back(field.name_string(), field.value());
    for (const auto& field : head.base())
        if (field.name() != http::field::date)
            headFields.emplace_back(field.name_string(), field.value());
    EXPECT_EQ(headFields, getFields);
}

std::ptrdiff_t occurrences(const std::string& text, const std::string& part) {
    std::ptrdiff_t count = 0;
    // Each search resumes one past the last hit, so overlapping hits count: "aa" occurs twice in
    // "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(AnswerHeaders, ThePolicyAllowsThePagesInlineElementsByHashAndNothingLoose) {
    std::string fault;
    const Answer page =
        parseAnswer(RawExchange(port(), simpleCall("GET", "/"), kExchangeLimit), false, fault);
    ASSERT_EQ(fault, "");
    const std::string policy = page["Content-Security-Policy"];
    const auto hashes = std::distance(
        std::sregex_iterator(policy.begin(), policy.end(), kHashSource), std::sregex_iterator());
    // Each inline script or style element, counted by its closing tag, must have exactly one hash.
    // A stale or extra hash fails here.
    EXPECT_EQ(hashes, occurrences(page.body(), "</script>") + occurrences(page.body(), "</style>"))
        << policy;
    // "*" rules out any wildcard source, and "http:" rules out any plain-HTTP scheme source.
    for (const char* weakening : {"unsafe-inline", "unsafe-eval", "nonce-", "*", "http:"})
        EXPECT_EQ(policy.find(weakening), std::string::npos) << weakening;
}

} // namespace

/*
 * Checks that the program's own header writer gives the same bytes as Beast's stream output, for
 * requests and for answers. It also checks that ToWire pairs that header with a body pointing at
 * the response's own bytes, and drops the body when asked to.
 */
#include <http/write.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace http = server::http;

// Beast's own writer of a header, which ours must match byte for byte.
template <bool isRequest, class Fields>
std::string beastHeader(const http::header<isRequest, Fields>& h) {
    std::ostringstream out;
    out << h;
    return out.str();
}

TEST(SerializeHeader, WritesWhatBeastWritesForRequestsAndAnswers) {
    http::request<http::empty_body> request{http::verb::post, "/rpc?x=1", 11};
    request.set(http::field::host, "127.0.0.1:8080");
    request.set(http::field::content_type, "application/json");
    request.set("X-Custom", "a b");
    request.content_length(42);
    EXPECT_EQ(server::SerializeHeader(request), beastHeader(request.base()));

    http::request<http::empty_body> old{http::verb::get, "/", 10};
    EXPECT_EQ(server::SerializeHeader(old), beastHeader(old.base()));

    // 299 has no standard reason phrase, so the writer must match Beast there as well. The 404
    // sent as HTTP/1.0 and the 502 without keep-alive vary the connection handling.
    for (unsigned status : {200u, 301u, 401u, 404u, 502u, 299u}) {
        SCOPED_TRACE(status);
        server::HTTPResponse response;
        response.result(status);
        response.version(status == 404 ? 10 : 11);
        response.set(http::field::content_type, "application/json");
        response.body() = std::string("{}");
        response.keep_alive(status != 502);
        response.prepare_payload();
        EXPECT_EQ(server::SerializeHeader(response), beastHeader(response.base()));
    }
}

TEST(ToWire, SendsTheBodyFromWhereItLiesAndNoneForHead) {
    static const char page[] = "<html></html>";
    server::HTTPResponse response{http::status::ok, 11};
    response.body() = server::ResponseText::Lasting(page);
    response.prepare_payload();

    const std::string_view more = "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\nX-A: b\r\n";
    server::WireMessage withBody = server::ToWire(response, more);
    // Compares pointers, not contents.
    EXPECT_EQ(withBody.Body.data(), page); // the bytes themselves, not a copy
    // 13 is the length of "<html></html>". The extra fields come after the generated ones and
    // before the blank line.
    EXPECT_EQ(withBody.Header,
              "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n" + std::string(more) + "\r\n");

    // With false the body is dropped, but the header, Content-Length included, stays as it is for
    // GET.
    server::WireMessage head = server::ToWire(response, more, false);
    EXPECT_TRUE(head.Body.empty());
    EXPECT_EQ(head.Header, withBody.Header);
}

} // namespace

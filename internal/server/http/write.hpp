#pragma once

#include <base/http_types.hpp>

#include <array>
#include <string>
#include <string_view>

namespace server {

namespace detail {

inline void appendFields(std::string& header, const http::fields& fields) {
    for (const auto& field : fields) {
        header += field.name_string();
        header += ": ";
        header += field.value();
        header += "\r\n";
    }
}

inline void appendVersion(std::string& header, unsigned version) {
    header += "HTTP/";
    header += static_cast<char>('0' + version / 10);
    header += '.';
    header += static_cast<char>('0' + version % 10);
}

} // namespace detail

// Start line and fields are written out directly: Beast's serializer walks nested buffer
// sequences that cost more than the rest of a small answer.

/// A request's start line and fields as they go on the wire.
template <class Body> std::string SerializeHeader(const http::request<Body>& request) {
    std::string header;
    header.reserve(256);
    header += request.method_string();
    header += ' ';
    header += request.target();
    header += ' ';
    detail::appendVersion(header, request.version());
    header += "\r\n";
    detail::appendFields(header, request.base());
    header += "\r\n";
    return header;
}

/// An answer's status line and fields as they go on the wire, followed by `moreFields` (whole
/// lines, each ending in CR LF).
template <class Body>
std::string SerializeHeader(const http::response<Body>& response,
                            std::string_view moreFields = {}) {
    std::string header;
    // Room for the page's answer, whose policy field alone takes some 300 bytes.
    header.reserve(512 + moreFields.size());
    detail::appendVersion(header, response.version());
    header += ' ';
    header += std::to_string(response.result_int());
    header += ' ';
    header += response.reason();
    header += "\r\n";
    detail::appendFields(header, response.base());
    header += moreFields;
    header += "\r\n";
    return header;
}

/// A message as it goes on the wire: its header, serialized, and a view of its body, written
/// in one gather write straight from where the body lies.
struct WireMessage {
    std::string Header;
    std::string_view Body;

    std::array<asio::const_buffer, 2> Buffers() const {
        return {asio::buffer(Header), asio::buffer(Body)};
    }
};

/// An answer with its payload already prepared and `moreFields` (as for SerializeHeader) added,
/// with its body or (for HEAD) without.
inline WireMessage ToWire(const HTTPResponse& response, std::string_view moreFields,
                          bool withBody = true) {
    return {SerializeHeader(response, moreFields),
            withBody ? response.body().View() : std::string_view()};
}

} // namespace server

#pragma once

#include <base/http_types.hpp>

#include <algorithm>
#include <cstdint>
#include <string>

namespace server {

/// Reads a unit's answer: its status, the two fields the relay uses and its body. The parser
/// still checks every other field, but none is stored.
class UnitAnswerParser final : public http::basic_parser<false> {
  public:
    unsigned Status() const { return status_; }
    /// The first WWW-Authenticate value; empty when there is none.
    const std::string& Challenge() const { return challenge_; }
    /// The first Location value; empty when there is none.
    const std::string& Location() const { return location_; }
    std::string& Body() { return body_; }

  private:
    // Room set aside from the announced length at most; a longer body grows as it arrives.
    static constexpr std::uint64_t kReserveLimit = 64 * 1024;

    void on_request_impl(http::verb, beast::string_view, beast::string_view, int,
                         error_code&) override {}
    void on_response_impl(int code, beast::string_view, int, error_code&) override {
        status_ = static_cast<unsigned>(code);
    }
    void on_field_impl(http::field name, beast::string_view, beast::string_view value,
                       error_code&) override {
        if (name == http::field::www_authenticate && !hasChallenge_) {
            challenge_ = value;
            hasChallenge_ = true;
        } else if (name == http::field::location && !hasLocation_) {
            location_ = value;
            hasLocation_ = true;
        }
    }
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override {
        if (length)
            body_.reserve(std::min(*length, kReserveLimit));
    }
    std::size_t on_body_impl(beast::string_view bytes, error_code&) override {
        body_.append(bytes.data(), bytes.size());
        return bytes.size();
    }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view bytes,
                                   error_code& error) override {
        return on_body_impl(bytes, error);
    }
    void on_finish_impl(error_code&) override {}

    unsigned status_ = 0;
    std::string challenge_;
    std::string location_;
    std::string body_;
    bool hasChallenge_ = false;
    bool hasLocation_ = false;
};

} // namespace server

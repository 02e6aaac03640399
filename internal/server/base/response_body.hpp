#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace server {

/// An answer's bytes: text of its own, or a view of bytes that outlive every answer (the
/// embedded page), which is then sent as it lies, without a copy.
class ResponseText {
  public:
    ResponseText() = default;
    ResponseText(std::string text) : owned_(std::move(text)) {}

    static ResponseText Lasting(std::string_view bytes) {
        ResponseText text;
        text.lasting_ = bytes;
        text.isLasting_ = true;
        return text;
    }

    std::string_view View() const { return isLasting_ ? lasting_ : std::string_view(owned_); }

  private:
    std::string owned_;
    std::string_view lasting_;
    bool isLasting_ = false;
};

/// The body type of answers: a ResponseText, only ever written, by our own writer.
struct ResponseBody {
    using value_type = ResponseText;

    static std::uint64_t size(const value_type& body) { return body.View().size(); }
};

} // namespace server

#include "wide_text_windows.hpp"

#include <windows.h>

namespace server {

// Converts between UTF-8 and UTF-16 with the Windows code-page calls, each in two passes: one with
// no buffer to learn the output length, then one that fills a string of exactly that length.
std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty())
        return {};
    const int inputLength = static_cast<int>(text.size());
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), inputLength, nullptr, 0);
    // A length of zero or less means the system could not convert, and gives an empty string, the
    // same as empty input.
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), inputLength, wide.data(), length);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty())
        return {};
    const int inputLength = static_cast<int>(text.size());
    int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), inputLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), inputLength, narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

} // namespace server

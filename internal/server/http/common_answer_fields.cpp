#include "common_answer_fields.hpp"

#include <array>
#include <cstdio>

namespace server {

namespace {

constexpr std::array<const char*, 7> kDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Answers carry the unit's data (its Wi-Fi settings) or a page a newer program must replace, so
// no cache keeps them; nosniff holds browsers to the declared types.
constexpr std::string_view kFixedFields = "Cache-Control: no-store\r\n"
                                          "X-Content-Type-Options: nosniff\r\n";

} // namespace

std::string FormatHTTPDate(std::chrono::sys_seconds time) {
    const auto days = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss clock{time - days};
    const std::chrono::weekday weekday{days};
    char text[64];
    std::snprintf(
        text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDayNames[weekday.c_encoding()],
        static_cast<unsigned>(date.day()), kMonthNames[static_cast<unsigned>(date.month()) - 1],
        static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return text;
}

// RFC 9110 §6.6.1: an origin server with a clock sends Date on its answers. Formatting it once a
// second keeps it off the cost of each answer.
std::string_view CommonAnswerFields() {
    thread_local std::chrono::sys_seconds formattedFor{};
    thread_local std::string fields;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (fields.empty() || now != formattedFor) {
        fields = "Date: " + FormatHTTPDate(now) + "\r\n";
        fields += kFixedFields;
        formattedFor = now;
    }
    return fields;
}

} // namespace server

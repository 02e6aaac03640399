#include "common_answer_fields.hpp"

#include <array>
#include <cstdio>

namespace server {

namespace {

constexpr std::array<const char*, 7> kDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Answers carry the unit's data (its Wi-Fi settings) or a page a newer program must replace, so
// no cache keeps them unless an answer says how; nosniff holds browsers to the declared types.
constexpr std::string_view kCacheField = "Cache-Control: no-store\r\n";
constexpr std::string_view kSniffField = "X-Content-Type-Options: nosniff\r\n";

// The date line of this second, formatted at most once a second per thread.
std::string_view dateField() {
    thread_local std::chrono::sys_seconds formattedFor{};
    thread_local std::string field;
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    if (field.empty() || now != formattedFor) {
        field = "Date: " + FormatHTTPDate(now) + "\r\n";
        formattedFor = now;
    }
    return field;
}

// `fields` refilled when the date has changed since.
std::string_view withDate(std::string& fields, std::string_view rest) {
    const std::string_view date = dateField();
    if (!fields.starts_with(date)) {
        fields = date;
        fields += rest;
    }
    return fields;
}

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
    thread_local std::string fields;
    thread_local const std::string rest = std::string(kCacheField) + std::string(kSniffField);
    return withDate(fields, rest);
}

std::string_view CommonAnswerFieldsOwnCaching() {
    thread_local std::string fields;
    return withDate(fields, kSniffField);
}

} // namespace server

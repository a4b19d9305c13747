/*
 * Converts between ISO text and a count of days since 1970-01-01, leaving the calendar arithmetic
 * to std::chrono. Text is checked for shape, then digits, then against the calendar before it
 * becomes a count; formatting goes back through CalendarOf.
 */
#include "archive/Date.h"

#include <chrono>
#include <cstdio>

namespace archive {

namespace {

constexpr double kDaysPerYear = 365.25;

// Takes no sign or space: one character that is not a digit gives nullopt. Callers pass four
// digits at most, which keeps value well within int.
std::optional<int> Digits(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

std::optional<Date> ParseIsoDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto year = Digits(text.substr(0, 4));
    const auto month = Digits(text.substr(5, 2));
    const auto day = Digits(text.substr(8, 2));
    if (!year || !month || !day || *year < 1000) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // 2023-02-29 and month 13 pass the digit checks and are stopped here, before the conversion to
    // days.
    if (!date.ok()) return std::nullopt;
    return Date{static_cast<int>(std::chrono::sys_days(date).time_since_epoch().count())};
}

CalendarDay CalendarOf(Date date) {
    const std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(date.days))};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

std::string FormatIsoDate(Date date) {
    const CalendarDay day = CalendarOf(date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

// Negative when `to` is the earlier date; 1461 days give exactly 4.
double YearsBetween(Date from, Date to) { return (to.days - from.days) / kDaysPerYear; }

}  // namespace archive

// Calendar dates of surveys: days since 1970-01-01, read and written as ISO "YYYY-MM-DD".
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace archive {

struct Date {
    int days = 0;  // since 1970-01-01

    auto operator<=>(const Date&) const = default;
};

// A real calendar date written exactly as YYYY-MM-DD (years 1000 … 9999); nothing otherwise.
std::optional<Date> ParseIsoDate(std::string_view text);

std::string FormatIsoDate(Date date);

struct CalendarDay {
    int year = 1970;
    int month = 1;
    int day = 1;
};

CalendarDay CalendarOf(Date date);

// Years between two dates as the figures count them: days / 365.25.
double YearsBetween(Date from, Date to);

}  // namespace archive

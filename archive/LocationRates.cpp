/*
 * Works out corrosion figures for one location from its first, previous and last measurements. The
 * builder shifts each new measurement through those three, and Finish derives the rest in a fixed
 * order: rates, then remaining life from the governing rate, then the inspection date from that
 * life. Each step passes on an empty optional where there is no figure to give.
 */
#include "archive/LocationRates.h"

#include <algorithm>
#include <cmath>

namespace archive {

namespace {

// Has to equal the divisor in YearsBetween, or a life computed in years would turn into the wrong
// number of days.
constexpr double kDaysPerYear = 365.25;

// Loss per year from `older` to `newer`; none when they share a date.
std::optional<double> Rate(const DatedThickness& older, const DatedThickness& newer) {
    // Without this test the division below would be by zero years. A loss from 10.0 to 9.5 over
    // 1461 days is 0.5 / 4 = 0.125 a year.
    if (older.date == newer.date) return std::nullopt;
    return (older.thickness - newer.thickness) / YearsBetween(older.date, newer.date);
}

std::optional<double> RemainingLife(double last, double tmin, std::optional<double> governing) {
    // At or under retirement the life is spent, whatever the rate says.
    if (last <= tmin) return 0.0;
    if (!governing || *governing <= 0) return std::nullopt;
    // From 9.5 with t-min 8 at 0.125 a year, 12 years remain.
    return (last - tmin) / *governing;
}

Date YearsAfter(Date date, double years) {
    return Date{date.days + static_cast<int>(std::lround(years * kDaysPerYear))};
}

Date NextInspection(Date last, std::optional<double> remainingLife, double maxIntervalYears) {
    // Half the remaining life, capped by the longest interval: 12 years give 6, and 30 give 10
    // when the cap is 10. A spent life gives the last measurement's own date.
    return YearsAfter(
        last, remainingLife ? std::min(*remainingLife / 2, maxIntervalYears) : maxIntervalYears);
}

void AddFlag(std::string& flags, const char* flag) {
    if (!flags.empty()) flags += ';';
    flags += flag;
}

std::string Flags(const LocationRates& rates, double tmin) {
    std::string flags;
    if (rates.last->thickness < tmin) AddFlag(flags, "below-tmin");
    if (rates.previous && rates.last->thickness > rates.previous->thickness) {
        AddFlag(flags, "growth");
    }
    // Exactly kShortIntervalDays apart is not flagged; one day less is.
    if (rates.previous && rates.last->date.days - rates.previous->date.days < kShortIntervalDays) {
        AddFlag(flags, "short-interval");
    }
    return flags;
}

}  // namespace

std::optional<double> GoverningRate(const LocationRates& rates) {
    if (rates.longTermRate && rates.shortTermRate) {
        return std::max(*rates.longTermRate, *rates.shortTermRate);
    }
    return rates.longTermRate ? rates.longTermRate : rates.shortTermRate;
}

std::optional<Date> RetirementDate(const LocationRates& rates) {
    if (!rates.last || !rates.remainingLife) return std::nullopt;
    return YearsAfter(rates.last->date, *rates.remainingLife);
}

LocationRates ComputeLocationRates(std::span<const DatedThickness> history, double tmin,
                                   double maxIntervalYears) {
    LocationRatesBuilder builder;
    for (const DatedThickness& measurement : history) builder.Add(measurement);
    return builder.Finish(tmin, maxIntervalYears);
}

void LocationRatesBuilder::Add(DatedThickness measurement) {
    if (!first_) first_ = measurement;
    // last_ has to move on before it is overwritten. On the first call it is empty, so previous_
    // stays empty and Finish gives no rates.
    previous_ = std::move(last_);
    last_ = std::move(measurement);
}

LocationRates LocationRatesBuilder::Finish(double tmin, double maxIntervalYears) const {
    LocationRates rates;
    if (!last_) return rates;
    rates.first = first_;
    rates.previous = previous_;
    rates.last = last_;
    if (previous_) {
        rates.longTermRate = Rate(*first_, *last_);
        rates.shortTermRate = Rate(*previous_, *last_);
    }
    // GoverningRate reads the two rates from `rates`, so they must be set by now.
    rates.remainingLife = RemainingLife(last_->thickness, tmin, GoverningRate(rates));
    rates.nextInspection = NextInspection(last_->date, rates.remainingLife, maxIntervalYears);
    rates.flags = Flags(rates, tmin);
    return rates;
}

}  // namespace archive

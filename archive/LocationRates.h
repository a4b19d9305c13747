// The figures of one location from its measurements: corrosion rates, remaining life, the
// next inspection date and the flags an inspector should look at.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "archive/Date.h"

namespace archive {

inline constexpr double kDefaultMaxIntervalYears = 10.0;
// Two measurements closer than this make a short-term rate of little worth.
inline constexpr int kShortIntervalDays = 183;

// A measurement as the figures use it: the reading text is kept to show it as stored.
struct DatedThickness {
    Date date;
    double thickness = 0;
    std::string text;

    bool operator==(const DatedThickness&) const = default;
};

struct LocationRates {
    std::optional<DatedThickness> first;
    std::optional<DatedThickness> previous;
    std::optional<DatedThickness> last;
    std::optional<double> longTermRate;  // thickness per year; negative when the wall grew
    std::optional<double> shortTermRate;
    std::optional<double> remainingLife;  // years
    std::optional<Date> nextInspection;
    std::string flags;  // "below-tmin", "growth", "short-interval", joined by ';'

    bool operator==(const LocationRates&) const = default;
};

// The rate the remaining life is worked out at: the larger of the long- and short-term rate,
// or the one there is.
std::optional<double> GoverningRate(const LocationRates& rates);

// Where the governing rate's line from the last measurement meets t-min: the last measurement's
// date plus the remaining life. None while the wall is not thinning.
std::optional<Date> RetirementDate(const LocationRates& rates);

// `history` holds the location's measurements in date order (numbers greater than 0 only).
LocationRates ComputeLocationRates(std::span<const DatedThickness> history, double tmin,
                                   double maxIntervalYears);

// The same, keeping only first, previous and last as measurements arrive in date order, so a
// long history needs no list.
class LocationRatesBuilder {
  public:
    void Add(DatedThickness measurement);
    LocationRates Finish(double tmin, double maxIntervalYears) const;

  private:
    std::optional<DatedThickness> first_;
    std::optional<DatedThickness> previous_;
    std::optional<DatedThickness> last_;
};

}  // namespace archive

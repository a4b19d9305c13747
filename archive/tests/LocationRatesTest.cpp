// The figures of one location against values worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "archive/LocationRates.h"

namespace archive {
namespace {

// A date that does not parse makes value() throw. For the table below that happens while globals
// are set up, which ends the program before a test runs.
DatedThickness At(const char* date, double thickness) {
    return {ParseIsoDate(date).value(), thickness, std::to_string(thickness)};
}

// A history, oldest first, with the figures it must give. An empty optional means that the figure
// cannot exist, which differs from 0.
struct RateCase {
    const char* name;
    std::vector<DatedThickness> history;
    double tmin;
    // In years; the longest allowed gap between the last measurement and the next inspection.
    double maxInterval;
    // Loss per year from the first to the last measurement, positive when the wall thins.
    std::optional<double> longTerm;
    // Loss per year between the last two measurements, so with two surveys it equals the long-term
    // rate.
    std::optional<double> shortTerm;
    // Years from the last measurement until tmin. It is 0 at or below tmin, whatever the rate, and
    // empty when a wall above tmin shows no loss.
    std::optional<double> remainingLife;
    const char* next;
    // Joined by semicolons in a fixed order, as EveryFlag shows.
    const char* flags;
};

// 2016-01-01 to 2020-01-01 is 1461 days, exactly 4 years of 365.25 days.
const RateCase kCases[] = {
    {"TwoSurveys",
     {At("2016-01-01", 12.0), At("2020-01-01", 11.0)},
     9.0,
     10,
     0.25,
     0.25,
     8.0,
     "2024-01-01",
     ""},
    // ST 0.8 / 4 governs over LT 1.2 / 8; RL 1.8 / 0.2 = 9; next +round(4.5 × 365.25) = 1644 d.
    {"ThreeSurveysShortTermGoverns",
     {At("2012-01-01", 12.0), At("2016-01-01", 11.6), At("2020-01-01", 10.8)},
     9.0,
     10,
     0.15,
     0.2,
     9.0,
     "2024-07-02",
     ""},
    // LT 1.6 / 8 = 0.2 governs over ST 0.1 / 4 = 0.025.
    {"ThreeSurveysLongTermGoverns",
     {At("2012-01-01", 12.4), At("2016-01-01", 10.9), At("2020-01-01", 10.8)},
     9.0,
     10,
     0.2,
     0.025,
     9.0,
     "2024-07-02",
     ""},
    {"EqualDatesGiveNoRate",
     {At("2020-01-01", 11.0), At("2020-01-01", 10.9)},
     9.0,
     10,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     "2030-01-01",
     "short-interval"},
    {"GrowthIsANegativeRateAndNoLife",
     {At("2016-01-01", 11.0), At("2020-01-01", 11.4)},
     9.0,
     10,
     -0.1,
     -0.1,
     std::nullopt,
     "2030-01-01",
     "growth"},
    {"BelowTminHasNoLifeLeft",
     {At("2016-01-01", 10.0), At("2020-01-01", 8.8)},
     9.0,
     10,
     0.3,
     0.3,
     0.0,
     "2020-01-01",
     "below-tmin"},
    {"AtTminHasNoLifeLeftButIsNotBelow",
     {At("2016-01-01", 10.0), At("2020-01-01", 9.0)},
     9.0,
     10,
     0.25,
     0.25,
     0.0,
     "2020-01-01",
     ""},
    {"NoLossGivesNoLife",
     {At("2016-01-01", 11.0), At("2020-01-01", 11.0)},
     9.0,
     10,
     0.0,
     0.0,
     std::nullopt,
     "2030-01-01",
     ""},
    {"OneMeasurement",
     {At("2020-01-01", 11.0)},
     9.0,
     10,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     "2030-01-01",
     ""},
    {"OneMeasurementBelowTmin",
     {At("2020-01-01", 8.0)},
     9.0,
     10,
     std::nullopt,
     std::nullopt,
     0.0,
     "2020-01-01",
     "below-tmin"},
    // 92 days: rate 0.2 / (92 / 365.25); RL / 2 is exactly 460 days. 183 days: RL / 2 is 915 days.
    {"ShortInterval",
     {At("2019-07-01", 11.2), At("2019-10-01", 11.0)},
     9.0,
     10,
     0.794021739130435,
     0.794021739130435,
     2.5188227241615326,
     "2021-01-03",
     "short-interval"},
    {"HalfYearIsNotShort",
     {At("2019-07-01", 11.2), At("2019-12-31", 11.0)},
     9.0,
     10,
     0.2 / (183 / 365.25),
     0.2 / (183 / 365.25),
     2.0 / (0.2 / (183 / 365.25)),
     "2022-07-03",
     ""},
    // RL 116: RL / 2 = 58 years, so the cap decides.
    {"CapBeatsHalfLife",
     {At("2016-01-01", 12.0), At("2020-01-01", 11.9)},
     9.0,
     10,
     0.025,
     0.025,
     116.0,
     "2030-01-01",
     ""},
    {"ShorterCapGiven",
     {At("2016-01-01", 12.0), At("2020-01-01", 11.9)},
     9.0,
     5,
     0.025,
     0.025,
     116.0,
     "2024-12-31",
     ""},
    {"EveryFlag",
     {At("2020-01-01", 8.0), At("2020-03-01", 8.5)},
     9.0,
     10,
     -0.5 * 365.25 / 60,
     -0.5 * 365.25 / 60,
     0.0,
     "2020-03-01",
     "below-tmin;growth;short-interval"},
};

// TwoSurveys traced: 1.0 lost in 4 years is 0.25 a year, the 2.0 left above tmin lasts 8 years,
// and half of that, 1461 days, leads to 2024-01-01. Without a life, or when half of it is longer,
// the cap decides: 10 years are 3652.5 days, rounded to 3653, which gives 2030-01-01, and 5 years
// are 1826.25, rounded to 1826, which gives 2024-12-31.
class LocationRatesCases : public ::testing::TestWithParam<RateCase> {};

// Presence is compared before value, so a missing figure cannot pass for 0. The ASSERT leaves only
// this helper, which protects the dereference below while the caller goes on to its next figure.
void ExpectNear(const char* what, std::optional<double> actual, std::optional<double> expected) {
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-9) << what;
    }
}

TEST_P(LocationRatesCases, MatchHandComputedFigures) {
    const RateCase& c = GetParam();
    const LocationRates rates = ComputeLocationRates(c.history, c.tmin, c.maxInterval);
    ExpectNear("long-term rate", rates.longTermRate, c.longTerm);
    ExpectNear("short-term rate", rates.shortTermRate, c.shortTerm);
    ExpectNear("remaining life", rates.remainingLife, c.remainingLife);
    // Each case has at least one measurement, so a next date must exist; stopping here keeps the
    // following line from reading an empty optional.
    ASSERT_TRUE(rates.nextInspection);
    EXPECT_EQ(FormatIsoDate(*rates.nextInspection), c.next);
    EXPECT_EQ(rates.flags, c.flags);
    EXPECT_EQ(rates.first, c.history.front());
    EXPECT_EQ(rates.last, c.history.back());
    if (c.history.size() > 1) {
        // The entry before the last one; with two measurements this is also the first.
        EXPECT_EQ(rates.previous, c.history[c.history.size() - 2]);
    } else {
        EXPECT_EQ(rates.previous, std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LocationRatesCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LocationRates, NoMeasurementGivesAnEmptyRow) {
    // This needs a test of its own because the table test calls front() and back(), which an empty
    // history does not allow.
    EXPECT_EQ(ComputeLocationRates({}, 9.0, 10), LocationRates{});
}

// The trend chart draws the governing rate's line to t-min; it must end where the remaining
// life says, and a wall that does not thin has no end.
TEST(LocationRates, GoverningRateAndRetirementDate) {
    // The governing rate is the larger of the two: 0.2 over 0.15 in the first case and 0.2 over
    // 0.025 in the second. Growth still has a governing rate, -0.1, but no retirement date, while
    // a single measurement has neither.
    const struct {
        const char* name;
        std::vector<DatedThickness> history;
        std::optional<double> governing;
        std::optional<const char*> retirement;
    } cases[] = {
        // 9 years of 365.25 days after 2020-01-01: 3287 days.
        {"ShortTermGoverns",
         {At("2012-01-01", 12.0), At("2016-01-01", 11.6), At("2020-01-01", 10.8)},
         0.2,
         "2028-12-31"},
        {"LongTermGoverns",
         {At("2012-01-01", 12.4), At("2016-01-01", 10.9), At("2020-01-01", 10.8)},
         0.2,
         "2028-12-31"},
        {"BelowTminRetiresAtTheLastMeasurement",
         {At("2016-01-01", 10.0), At("2020-01-01", 8.8)},
         0.3,
         "2020-01-01"},
        {"Growth", {At("2016-01-01", 11.0), At("2020-01-01", 11.4)}, -0.1, std::nullopt},
        {"OneMeasurement", {At("2020-01-01", 11.0)}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const LocationRates rates = ComputeLocationRates(c.history, 9.0, 10);
        ExpectNear(c.name, GoverningRate(rates), c.governing);
        const std::optional<Date> retirement = RetirementDate(rates);
        // Once both sides are known to agree on presence, the expected text can be dereferenced
        // below.
        ASSERT_EQ(retirement.has_value(), c.retirement.has_value()) << c.name;
        if (retirement) {
            EXPECT_EQ(FormatIsoDate(*retirement), *c.retirement) << c.name;
        }
    }
}

TEST(IsoDate, AcceptsOnlyRealDatesInTheExactForm) {
    EXPECT_EQ(FormatIsoDate(ParseIsoDate("2024-02-29").value()), "2024-02-29");
    // Days count from 1970-01-01, which is day 0.
    EXPECT_EQ(ParseIsoDate("1970-01-02")->days, 1);
    // The form is exact: four, two and two digits, dashes, nothing after them. "+024-01-01" has
    // the right length but a sign in place of a digit, 2023 has no 29 February, and a year below
    // 1000 is refused even with its leading zero.
    for (const char* bad : {"2023-02-29", "2024-13-01", "2024-1-01", "24-01-01", "2024-01-01 ",
                            "2024/01/01", "", "0999-01-01", "2024-00-10", "+024-01-01"}) {
        EXPECT_EQ(ParseIsoDate(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace archive

// The rates table of a job: one row per location, sorted by location id.
#pragma once

#include <string>
#include <vector>

#include "archive/Archive.h"
#include "archive/LocationRates.h"

namespace archive {

struct RatesRow {
    Location location;
    LocationRates rates;
};

struct RatesTable {
    Job job;  // without its locations: those are in the rows
    std::vector<RatesRow> rows;
};

// The job, or ArchiveError (NotFound) saying how to see which jobs there are.
Job RequireJob(Archive& archive, const std::string& name);

// Reads the job's measurements once, keeping three per location, so memory grows with the
// locations and not with the surveys.
RatesTable ComputeRatesTable(Archive& archive, const std::string& job, double maxIntervalYears);

inline constexpr char kRatesHeader[] =
    "location,first_date,first,previous_date,previous,last_date,last,long_term_rate,"
    "short_term_rate,remaining_life,next_inspection,flags";

// One row's texts, one per column of kRatesHeader: dates ISO, thicknesses as stored, rates with
// 4 decimals, remaining life with 2, blank where a figure is undefined.
std::vector<std::string> RatesRowTexts(const RatesRow& row);

// The table as CSV, each row as RatesRowTexts gives it.
std::string FormatRatesCsv(const RatesTable& table);

}  // namespace archive

// Importing a measurements file: the jobs, locations and surveys it needs are made, all in one
// transaction, or nothing at all.
#pragma once

#include <string_view>

#include "archive/Archive.h"

namespace archive {

struct ImportOutcome {
    int jobs = 0;       // jobs made
    int locations = 0;  // locations added
    int surveys = 0;
    int measurements = 0;
};

// Refuses (CsvError naming line and column) a row whose location differs from the archive's or
// an earlier row's, a slot of another location, other units than the job's, a survey the archive
// already has on that date, or a location measured twice on one date.
ImportOutcome ImportMeasurements(Archive& archive, std::string_view csv);

}  // namespace archive

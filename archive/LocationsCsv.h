// The locations file of a job: "location,file,row,nominal,tmin[,description]", one location a
// line. Refused whole (CsvError with line and column) on the first fault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/Model.h"

namespace archive {

std::vector<Location> ParseLocationsCsv(std::string_view bytes);

// The texts of a table of locations, one row each, in the columns of kLocationColumns
// (description may be missing). Checked as the file is; a CsvError's line is the 1-based row
// and its column the 1-based column. An empty table gives no locations.
inline const std::vector<std::string> kLocationColumns = {"location", "file", "row",
                                                          "nominal",  "tmin", "description"};
std::vector<Location> LocationsOfRows(const std::vector<std::vector<std::string>>& rows);

// The locations file of `locations`, in their order: the header line, then one line each,
// numbers in their shortest exact text, LF line ends. ParseLocationsCsv reads it back equal.
std::string FormatLocationsCsv(const std::vector<Location>& locations);

}  // namespace archive

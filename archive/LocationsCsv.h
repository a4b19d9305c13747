// The locations file of a job: "location,file,row,nominal,tmin[,description]", one location a
// line. Refused whole (CsvError with line and column) on the first fault.
#pragma once

#include <string_view>
#include <vector>

#include "archive/Model.h"

namespace archive {

std::vector<Location> ParseLocationsCsv(std::string_view bytes);

}  // namespace archive

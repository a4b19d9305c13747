// A job's measurements as the export file (see MeasurementsCsv.h).
#pragma once

#include <string>

#include "archive/Archive.h"

namespace archive {

// The whole file: the header and one row per stored measurement, by location and date.
// Throws ArchiveError (NotFound) for a job the archive does not have.
std::string ExportMeasurements(Archive& archive, const std::string& job);

}  // namespace archive

/*
 * Writes a job's measurements as CSV text, joining each measurement to its location by id and
 * keeping the order in which the archive hands them over.
 */
#include "archive/ExportMeasurements.h"

#include <map>

#include "archive/MeasurementsCsv.h"
#include "archive/RatesTable.h"

namespace archive {

std::string ExportMeasurements(Archive& archive, const std::string& name) {
    const Job job = RequireJob(archive, name);
    std::map<std::string, const Location*> locations;
    // The pointers lead into job.locations, so job must stay alive and unchanged until the last
    // row is written.
    for (const Location& location : job.locations) locations[location.id] = &location;
    std::string csv = std::string(kMeasurementsHeader) + "\n";
    archive.ForEachMeasurement(name, [&](const LocationMeasurement& measurement) {
        csv += MeasurementsCsvLine(name, *locations.at(measurement.location), job.units,
                                   measurement.date, measurement.text, measurement.operatorName);
    });
    return csv;
}

}  // namespace archive

#include "archive/RatesTable.h"

#include <algorithm>
#include <map>

#include "archive/Csv.h"

namespace archive {

namespace {

constexpr int kRateDecimals = 4;
constexpr int kLifeDecimals = 2;

std::string Blank(const std::optional<double>& value, int decimals) {
    return value ? FixedText(*value, decimals) : std::string();
}

void AppendPoint(std::string& line, const std::optional<DatedThickness>& point) {
    line += ',';
    if (point)
        line += FormatIsoDate(point->date) + ',' + CsvField(point->text);
    else
        line += ',';
}

}  // namespace

Job RequireJob(Archive& archive, const std::string& name) {
    std::optional<Job> job = archive.FindJob(name);
    if (!job) {
        throw ArchiveError(ArchiveError::Kind::NotFound,
                           "the archive has no job \"" + name +
                               "\"; velta-cli archive list shows the jobs it has");
    }
    return *job;
}

RatesTable ComputeRatesTable(Archive& archive, const std::string& name, double maxIntervalYears) {
    RatesTable table{RequireJob(archive, name), {}};
    std::map<std::string, LocationRatesBuilder> builders;
    archive.ForEachMeasurement(name, [&](const LocationMeasurement& measurement) {
        builders[measurement.location].Add(
            {measurement.date, measurement.thickness, measurement.text});
    });
    std::vector<Location> locations = std::move(table.job.locations);
    table.job.locations.clear();
    // Byte order, so every database lists the same way whatever its collation.
    std::sort(locations.begin(), locations.end(),
              [](const Location& a, const Location& b) { return a.id < b.id; });
    table.rows.reserve(locations.size());
    for (Location& location : locations) {
        const LocationRates rates = builders[location.id].Finish(location.tmin, maxIntervalYears);
        table.rows.push_back({std::move(location), rates});
    }
    return table;
}

std::string FormatRatesCsv(const RatesTable& table) {
    std::string csv = std::string(kRatesHeader) + "\n";
    for (const RatesRow& row : table.rows) {
        const LocationRates& rates = row.rates;
        std::string line = CsvField(row.location.id);
        AppendPoint(line, rates.first);
        AppendPoint(line, rates.previous);
        AppendPoint(line, rates.last);
        line += ',' + Blank(rates.longTermRate, kRateDecimals);
        line += ',' + Blank(rates.shortTermRate, kRateDecimals);
        line += ',' + Blank(rates.remainingLife, kLifeDecimals);
        line += ',' + (rates.nextInspection ? FormatIsoDate(*rates.nextInspection) : "");
        line += ',' + rates.flags;
        csv += line + "\n";
    }
    return csv;
}

}  // namespace archive

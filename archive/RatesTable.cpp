/*
 * Builds a job's rates table and turns it into texts and CSV. ComputeRatesTable feeds the job's
 * measurements into one builder per location, then finishes the builders in order of location id.
 * RatesRowTexts fixes the column order and the blanks, and FormatRatesCsv joins those texts under
 * the header.
 */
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

// Adds two texts even when the point is missing, so the columns after it keep their places.
void AppendPoint(std::vector<std::string>& texts, const std::optional<DatedThickness>& point) {
    texts.push_back(point ? FormatIsoDate(point->date) : std::string());
    texts.push_back(point ? point->text : std::string());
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
    // Looking the job up first means an unknown name fails with the helpful message before
    // measurements are read.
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
        // A location without measurements gets an empty builder from operator[] here, so it still
        // has its row.
        const LocationRates rates = builders[location.id].Finish(location.tmin, maxIntervalYears);
        // The location is moved away only now, because the line above still needs its id and tmin.
        table.rows.push_back({std::move(location), rates});
    }
    return table;
}

std::vector<std::string> RatesRowTexts(const RatesRow& row) {
    const LocationRates& rates = row.rates;
    // The order must follow kRatesHeader: the id, three pairs of date and thickness, two rates,
    // the remaining life, the next inspection and the flags make its 12 columns.
    std::vector<std::string> texts{row.location.id};
    AppendPoint(texts, rates.first);
    AppendPoint(texts, rates.previous);
    AppendPoint(texts, rates.last);
    texts.push_back(Blank(rates.longTermRate, kRateDecimals));
    texts.push_back(Blank(rates.shortTermRate, kRateDecimals));
    texts.push_back(Blank(rates.remainingLife, kLifeDecimals));
    texts.push_back(rates.nextInspection ? FormatIsoDate(*rates.nextInspection) : std::string());
    texts.push_back(rates.flags);
    return texts;
}

std::string FormatRatesCsv(const RatesTable& table) {
    std::string csv = std::string(kRatesHeader) + "\n";
    for (const RatesRow& row : table.rows) {
        const std::vector<std::string> texts = RatesRowTexts(row);
        for (std::size_t column = 0; column < texts.size(); ++column) {
            if (column > 0) csv += ',';
            csv += CsvField(texts[column]);
        }
        csv += '\n';
    }
    return csv;
}

}  // namespace archive

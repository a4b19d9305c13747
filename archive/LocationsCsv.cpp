/*
 * Reads a job's locations from CSV bytes or from table rows and writes them back as CSV. Both
 * readers wrap each row in a CsvRecord and pass it to one LocationCollector, so the field checks
 * and the rules against duplicates are the same for both. The collector lives for one parse and
 * gives up its list at the end. The first fault throws, and no partial list is returned.
 */
#include "archive/LocationsCsv.h"

#include <map>
#include <set>

#include "archive/FieldChecks.h"

namespace archive {

namespace {

const std::vector<std::string> kRequired = {"location", "file", "row", "nominal", "tmin"};
const std::vector<std::string> kOptional = {"description"};

// Checks each record and that no id and no slot is taken twice.
class LocationCollector {
  public:
    void Take(const CsvRecord& record) {
        Location location;
        location.id = NonEmptyText(record, "location");
        location.slot = SlotField(record);
        ThicknessLimits(record, location.nominal, location.tmin);
        location.description = record["description"];
        // insert reports false for an id already present, which makes the test and the entry one
        // step.
        if (!ids_.insert(location.id).second) {
            throw record.Error("location", "the location " + location.id + " is defined twice");
        }
        // On a clash emplace keeps the earlier entry, and taken->second is the location that came
        // first.
        const auto [taken, fresh] = slots_.emplace(location.slot, location.id);
        if (!fresh) {
            throw record.Error("row", "file " + record["file"] + " row " + record["row"] +
                                          " is already the slot of " + taken->second);
        }
        locations_.push_back(std::move(location));
    }

    // Moves the list out, so it is called once, after the last record.
    std::vector<Location> Take() { return std::move(locations_); }

  private:
    std::set<std::string> ids_;
    std::map<Slot, std::string> slots_;
    std::vector<Location> locations_;
};

}  // namespace

std::vector<Location> ParseLocationsCsv(std::string_view bytes) {
    CsvReader reader(bytes);
    std::vector<std::string> fields;
    if (!reader.Next(fields)) throw CsvError(1, 0, "the file is empty; it needs a header line");
    const CsvColumns columns(fields, kRequired, kOptional);
    LocationCollector collector;
    while (reader.Next(fields)) collector.Take({columns, fields, reader.line()});
    std::vector<Location> locations = collector.Take();
    if (locations.empty()) throw CsvError(reader.line() + 1, 0, "the file defines no locations");
    return locations;
}

std::vector<Location> LocationsOfRows(const std::vector<std::vector<std::string>>& rows) {
    const CsvColumns columns(kLocationColumns, kRequired, kOptional);
    LocationCollector collector;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        collector.Take({columns, rows[row], static_cast<int>(row) + 1});
    }
    return collector.Take();
}

std::string FormatLocationsCsv(const std::vector<Location>& locations) {
    std::string bytes;
    for (std::size_t i = 0; i < kLocationColumns.size(); ++i) {
        // The comma goes in front of each name but the first, which leaves none at the end.
        bytes += (i ? "," : "") + kLocationColumns[i];
    }
    bytes += '\n';
    for (const Location& location : locations) {
        // Only the id and the description are free text and go through CsvField. The values have
        // to follow the order of kLocationColumns, which the header line was made from.
        bytes += CsvField(location.id) + ',' + std::to_string(location.slot.file) + ',' +
                 std::to_string(location.slot.row) + ',' + ShortestText(location.nominal) + ',' +
                 ShortestText(location.tmin) + ',' + CsvField(location.description) + '\n';
    }
    return bytes;
}

}  // namespace archive

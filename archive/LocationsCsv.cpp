#include "archive/LocationsCsv.h"

#include <map>
#include <set>

#include "archive/FieldChecks.h"

namespace archive {

std::vector<Location> ParseLocationsCsv(std::string_view bytes) {
    CsvReader reader(bytes);
    std::vector<std::string> fields;
    if (!reader.Next(fields)) throw CsvError(1, 0, "the file is empty; it needs a header line");
    const CsvColumns columns(fields, {"location", "file", "row", "nominal", "tmin"},
                             {"description"});
    std::vector<Location> locations;
    std::set<std::string> ids;
    std::map<Slot, std::string> slots;
    while (reader.Next(fields)) {
        const CsvRecord record{columns, fields, reader.line()};
        Location location;
        location.id = NonEmptyText(record, "location");
        location.slot = SlotField(record);
        ThicknessLimits(record, location.nominal, location.tmin);
        location.description = record["description"];
        if (!ids.insert(location.id).second) {
            throw record.Error("location", "the location " + location.id + " is defined twice");
        }
        const auto [taken, fresh] = slots.emplace(location.slot, location.id);
        if (!fresh) {
            throw record.Error("row", "file " + record["file"] + " row " + record["row"] +
                                          " is already the slot of " + taken->second);
        }
        locations.push_back(std::move(location));
    }
    if (locations.empty()) throw CsvError(reader.line() + 1, 0, "the file defines no locations");
    return locations;
}

}  // namespace archive

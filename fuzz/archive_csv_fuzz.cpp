// Any bytes as a locations file and as a measurements file: refused with a CsvError or read;
// never a crash or a read past the end. A measurement row that was read must write out and
// read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "archive/LocationsCsv.h"
#include "archive/MeasurementsCsv.h"

namespace {

using namespace archive;

void ParseLocations(std::string_view bytes) {
    try {
        ParseLocationsCsv(bytes);
    } catch (const CsvError&) {
    }
}

bool SameRow(const MeasurementRow& a, const MeasurementRow& b) {
    return a.job == b.job && a.location == b.location && a.units == b.units && a.date == b.date &&
           a.thicknessText == b.thicknessText && a.thickness == b.thickness &&
           a.operatorName == b.operatorName;
}

void CheckRoundTrip(const MeasurementRow& row) {
    const std::string written =
        std::string(kMeasurementsHeader) + "\n" +
        MeasurementsCsvLine(row.job, row.location, row.units, row.date, row.thicknessText,
                            row.operatorName);
    MeasurementsCsvReader again(written);
    MeasurementRow reread;
    if (!again.Next(reread) || !SameRow(row, reread)) std::abort();
}

void ParseMeasurements(std::string_view bytes) {
    try {
        MeasurementsCsvReader reader(bytes);
        MeasurementRow row;
        while (reader.Next(row)) CheckRoundTrip(row);
    } catch (const CsvError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    ParseLocations(bytes);
    ParseMeasurements(bytes);
    return 0;
}

/*
 * Reads measurement rows one at a time and formats single rows for export. The constructor
 * consumes the header line, so each Next starts at a data row, checks its fields in turn and
 * throws at the first bad one. A row keeps its line number, which lets a caller that finds a fault
 * later report it through Error at the right place.
 */
#include "archive/MeasurementsCsv.h"

#include "archive/FieldChecks.h"

namespace archive {

namespace {

std::vector<std::string> HeaderOf(CsvReader& reader) {
    std::vector<std::string> header;
    if (!reader.Next(header)) throw CsvError(1, 0, "the file is empty; it needs a header line");
    return header;
}

Units UnitsField(const CsvRecord& record) {
    const auto units = ParseUnits(record["units"]);
    if (!units) throw record.Error("units", "\"" + record["units"] + "\" is neither mm nor in");
    return *units;
}

Date DateField(const CsvRecord& record) {
    const auto date = ParseIsoDate(record["date"]);
    if (!date) {
        throw record.Error("date", "\"" + record["date"] + "\" is no date of the form YYYY-MM-DD");
    }
    return *date;
}

}  // namespace

// The header must be read after reader_ exists and before columns_ is built from it. Members are
// initialised in the order of their declaration, not of this list, so the declarations have to
// keep reader_, header_, columns_.
MeasurementsCsvReader::MeasurementsCsvReader(std::string_view bytes)
    : reader_(bytes),
      header_(HeaderOf(reader_)),
      columns_(header_,
               {"job", "location", "file", "row", "nominal", "tmin", "units", "date", "thickness"},
               {"operator"}) {}

bool MeasurementsCsvReader::Next(MeasurementRow& row) {
    if (!reader_.Next(fields_)) return false;
    // The record only refers to columns_ and fields_, and the next call overwrites fields_, so it
    // must not outlive this call.
    const CsvRecord record{columns_, fields_, reader_.line()};
    row.line = reader_.line();
    row.job = NonEmptyText(record, "job");
    row.location.id = NonEmptyText(record, "location");
    row.location.slot = SlotField(record);
    // The row is filled in place, so after a throw it holds a mix of new and old values.
    ThicknessLimits(record, row.location.nominal, row.location.tmin);
    row.units = UnitsField(record);
    row.date = DateField(record);
    // The text is kept beside the number, so the reading can be stored as it was written.
    row.thicknessText = record["thickness"];
    const auto thickness = MeasurementOf(row.thicknessText);
    if (!thickness) {
        throw record.Error("thickness",
                           "\"" + row.thicknessText + "\" is no measurement (a number above 0)");
    }
    row.thickness = *thickness;
    row.operatorName = record["operator"];
    return true;
}

CsvError MeasurementsCsvReader::Error(const MeasurementRow& row, const std::string& column,
                                      const std::string& problem) const {
    return columns_.Error(row.line, column, problem);
}

std::string MeasurementsCsvLine(const std::string& job, const Location& location, Units units,
                                Date date, std::string_view thickness,
                                std::string_view operatorName) {
    std::string line;
    // The fields have to stand in the order of the header line that the export writes first.
    for (const std::string& field :
         {CsvField(job), CsvField(location.id), std::to_string(location.slot.file),
          std::to_string(location.slot.row), ShortestText(location.nominal),
          ShortestText(location.tmin), std::string(UnitsText(units)), FormatIsoDate(date),
          CsvField(thickness), CsvField(operatorName)}) {
        // An empty line marks the first field, which gets no comma; this counts on the job field
        // having text.
        if (!line.empty()) line += ',';
        line += field;
    }
    return line + "\n";
}

}  // namespace archive

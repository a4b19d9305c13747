// The export and import file: one row per measurement, keyed by job and location, with the
// location's definition on every row so that the file alone rebuilds the archive.
// Header "job,location,file,row,nominal,tmin,units,date,thickness,operator"; files from other
// programs may order the columns differently and carry more (ignored); operator may be absent.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "archive/Csv.h"
#include "archive/Model.h"

namespace archive {

inline constexpr char kMeasurementsHeader[] =
    "job,location,file,row,nominal,tmin,units,date,thickness,operator";

struct MeasurementRow {
    int line = 0;
    std::string job;
    Location location;  // no description: the file does not carry it
    Units units = Units::Millimetres;
    Date date;
    std::string thicknessText;
    double thickness = 0;
    std::string operatorName;
};

class MeasurementsCsvReader {
  public:
    // Reads the header; throws CsvError when it lacks a column. `bytes` must outlive the reader.
    explicit MeasurementsCsvReader(std::string_view bytes);

    // The next row, checked field by field; false at the end.
    bool Next(MeasurementRow& row);
    // A refusal of `row`'s value in the named column.
    CsvError Error(const MeasurementRow& row, const std::string& column,
                   const std::string& problem) const;

  private:
    CsvReader reader_;
    std::vector<std::string> fields_;
    std::vector<std::string> header_;
    CsvColumns columns_;
};

// One line of the file (with its line end).
std::string MeasurementsCsvLine(const std::string& job, const Location& location, Units units,
                                Date date, std::string_view thickness,
                                std::string_view operatorName);

}  // namespace archive

// The checks of one field that the locations file and the measurements file share.
#pragma once

#include <string>
#include <vector>

#include "archive/Csv.h"
#include "archive/Model.h"

namespace archive {

// One record of a file under check: its fields and where it came from.
struct CsvRecord {
    const CsvColumns& columns;
    const std::vector<std::string>& fields;
    int line;

    const std::string& operator[](const std::string& name) const {
        return columns.Field(fields, name);
    }
    CsvError Error(const std::string& name, const std::string& problem) const {
        return columns.Error(line, name, problem);
    }
};

std::string NonEmptyText(const CsvRecord& record, const std::string& name);
// The "file" and "row" columns: gauge file 1 … 5, row 1 … 100.
Slot SlotField(const CsvRecord& record);
// A thickness: a decimal number greater than 0.
double ThicknessField(const CsvRecord& record, const std::string& name);
// "nominal" and "tmin" with t-min not above the nominal.
void ThicknessLimits(const CsvRecord& record, double& nominal, double& tmin);

}  // namespace archive

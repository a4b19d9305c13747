// The rates table as an Excel 2007+ workbook: the CSV's columns, numbers as numbers and dates
// as dates.
#pragma once

#include <filesystem>
#include <string>

#include "archive/RatesTable.h"

namespace archive {

// Written beside `path` first and renamed over it, so a failure leaves any old file as it was.
// Returns an empty text when written, else the one-line reason.
std::string WriteRatesWorkbook(const std::filesystem::path& path, const RatesTable& table);

}  // namespace archive

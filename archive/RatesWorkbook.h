// The rates table as an Excel 2007+ workbook: the CSV's columns, numbers as numbers and dates
// as dates.
#pragma once

#include <filesystem>
#include <string>

#include "archive/RatesTable.h"

namespace archive {

// Written beside `path` first and renamed over it, so a failure leaves any old file as it was.
// Returns an empty text when written, else the one-line reason.
// The writer is a module loaded on the first workbook; when it cannot be loaded, the reason says
// so and to reinstall.
std::string WriteRatesWorkbook(const std::filesystem::path& path, const RatesTable& table);

// The module's entry, as WriteRatesWorkbook.
using WriteRatesWorkbookEntry = std::string (*)(const std::filesystem::path& path,
                                                const RatesTable& table);
inline constexpr char kWriteRatesWorkbookSymbol[] = "VeltaWriteRatesWorkbook";
inline constexpr char kRatesWorkbookModuleName[] = "velta-rates-workbook.so";

}  // namespace archive

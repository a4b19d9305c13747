// The "Workbook" stream of an Excel 97-2003 (BIFF8) file: the record sequence of the workbook
// globals followed by one worksheet substream.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "report/xls/LittleEndian.h"

inline constexpr char16_t kWorkbookStreamName[] = u"Workbook";

// A number a worksheet cannot hold (infinite or not a number): the cell shows the #NUM! error.
struct NumError {};
// A cell that holds nothing, so that the spreadsheet's functions and charts leave it out.
struct BlankCell {};
using NumberCell = std::variant<double, NumError, BlankCell>;

// One worksheet of numbers under an optional row of text headers.
struct NumberSheet {
    std::wstring name;
    std::vector<std::wstring> headers;
    std::vector<std::vector<NumberCell>> rows;
};

// The workbook stream holding `sheet` as its only worksheet. Throws std::invalid_argument for
// a sheet name that is empty or longer than 31 characters and std::length_error for a sheet
// beyond 65536 rows or 256 columns or headers too long for one shared-string record.
Bytes BuildBiff8Workbook(const NumberSheet& sheet);

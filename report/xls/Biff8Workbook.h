// The "Workbook" stream of an Excel 97-2003 (BIFF8) file: the record sequence of the workbook
// globals followed by one worksheet substream.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report/xls/LittleEndian.h"

inline constexpr char16_t kWorkbookStreamName[] = u"Workbook";

// One worksheet of numbers under an optional row of text headers. A cell without a value stands
// for a number a worksheet cannot hold (infinite or not a number); it shows the #NUM! error.
struct NumberSheet {
    std::wstring name;
    std::vector<std::wstring> headers;
    std::vector<std::vector<std::optional<double>>> rows;
};

// The workbook stream holding `sheet` as its only worksheet. Throws std::invalid_argument for
// a sheet name that is empty or longer than 31 characters and std::length_error for a sheet
// beyond 65536 rows or 256 columns or headers too long for one shared-string record.
Bytes BuildBiff8Workbook(const NumberSheet& sheet);

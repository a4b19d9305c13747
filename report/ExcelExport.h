// "Save As Excel": the readings of the ReadingGrid as an Excel 97-2003 workbook with the
// worksheet "demo", a header row FILE01 … FILE05 and one row of numbers per reading.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "acquisition/SharedState.h"
#include "report/xls/Biff8Workbook.h"
#include "report/xls/LittleEndian.h"

// What the desktop program's save dialog shows.
inline constexpr wchar_t kExportDialogTitle[] = L"保存文件";
inline constexpr wchar_t kExportDialogFilter[] = L"(*.xls)";
inline constexpr wchar_t kExportDefaultExtension[] = L".xls";

inline constexpr wchar_t kExportSheetName[] = L"demo";

struct [[nodiscard]] ExportResult {
    bool succeeded = false;
    std::wstring message;  // on failure: which file, what went wrong and what to do
    std::wstring notice;   // on success: what the user should know (an owner and group not kept)
};

// The cell a reading text is stored as. A position without a reading ("(CLR)" or an empty text)
// is a blank cell: a 0 there would pull the column's minimum and mean down. Any other text is
// its numeric prefix carried with six decimals (0 when there is none), or the #NUM! error when
// it gives no finite number ("inf", "nan", "1e999") rather than a made-up number.
NumberCell ExportCell(const std::wstring& readingText);

// The proposed file name for a local time, e.g. 2024年3月5日9点7分3秒.xls.
std::wstring DefaultExportFileName(const std::tm& localTime);
std::wstring DefaultExportFileNameNow();

// The complete .xls file for a grid.
Bytes BuildReadingWorkbook(const ReadingGridCells& grid);

// Writes the workbook to `path`, replacing an existing file only once the new one is complete.
ExportResult ExportReadingsToExcel(const ReadingGridCells& grid, const std::filesystem::path& path);
// The same for a path typed or chosen as a wide text, stored as UTF-8. (Converting it with
// std::filesystem::path(std::wstring) would go through the C locale and throw on 年.)
ExportResult ExportReadingsToExcel(const ReadingGridCells& grid, const std::wstring& path);

/*
 * Turns the grid of reading texts into a one-sheet workbook held in memory, then hands its bytes
 * to an atomic file write. ReadingSheet lays out the headers and rows, and ExportCell decides for
 * each text whether it becomes a blank, a number or an error. The write's result comes back as a
 * failure message or an ownership notice, ready to show.
 */
#include "report/ExcelExport.h"

#include <cmath>
#include <cwchar>
#include <string_view>
#include <system_error>

#include "acquisition/AtomicFile.h"
#include "acquisition/DataFilePaths.h"
#include "acquisition/TextNumber.h"
#include "report/xls/Biff8Workbook.h"
#include "report/xls/CompoundFile.h"

namespace {

constexpr int kCarriedDecimals = 6;

NumberSheet ReadingSheet(const ReadingGridCells& grid) {
    NumberSheet sheet;
    sheet.name = kExportSheetName;
    for (int file = 0; file < kGaugeFileCount; ++file) {
        wchar_t header[16];
        std::swprintf(header, std::size(header), L"FILE%02d", file + 1);
        sheet.headers.emplace_back(header);
    }
    sheet.rows.resize(kRowsPerFile);
    // The grid is indexed by file and then row, the sheet by row and then column, so this loop
    // transposes it.
    for (int row = 0; row < kRowsPerFile; ++row) {
        for (int file = 0; file < kGaugeFileCount; ++file) {
            sheet.rows[row].push_back(ExportCell(grid[file][row]));
        }
    }
    return sheet;
}

// A read-only file and an untrusted link return early with their own advice, because checking the
// folder and disk space would not help there.
std::wstring FailureMessage(const std::filesystem::path& path, const AtomicWriteResult& result) {
    const std::wstring notSaved = L"The workbook was not saved as " + QuotedPathText(path) + L": ";
    if (result.status == AtomicWriteStatus::ReadOnlyFile) {
        return notSaved + FailureReasonText(result) + L". " + kReadOnlyFileAdvice;
    }
    if (result.status == AtomicWriteStatus::UntrustedLink) {
        return notSaved + FailureReasonText(result) + L". Save under a name of your own instead.";
    }
    const wchar_t* what = result.status == AtomicWriteStatus::WriteFailed
                              ? L"the file could not be written completely"
                              : L"the file could not be created";
    return notSaved + what + L" (" + FailureReasonText(result) +
           L"). Any file already there is unchanged. Check that the folder exists, that you may "
           L"write to it and that the disk has free space, then save again.";
}

}  // namespace

NumberCell ExportCell(const std::wstring& readingText) {
    if (readingText.empty() || readingText == kClearText) return BlankCell{};
    // Formatting and reading back rounds to the carried decimals: "0.1234567" is stored as
    // 0.123457.
    const double carried = TextToDouble(FormatFixed(TextToDouble(readingText), kCarriedDecimals));
    if (!std::isfinite(carried)) return NumError{};
    // Adding +0.0 changes no other value.
    return carried + 0.0;  // -0.000000 is stored as 0
}

std::wstring DefaultExportFileName(const std::tm& localTime) {
    wchar_t name[128];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 give 2024年3月.
    std::swprintf(name, std::size(name), L"%d年%d月%d日%d点%d分%d秒.xls", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min,
                  localTime.tm_sec);
    return name;
}

std::wstring DefaultExportFileNameNow() {
    const std::time_t now = std::time(nullptr);
    std::tm localTime{};
    localtime_r(&now, &localTime);
    return DefaultExportFileName(localTime);
}

Bytes BuildReadingWorkbook(const ReadingGridCells& grid) {
    return BuildCompoundFile(kWorkbookStreamName, BuildBiff8Workbook(ReadingSheet(grid)));
}

ExportResult ExportReadingsToExcel(const ReadingGridCells& grid,
                                   const std::filesystem::path& path) {
    const Bytes workbook = BuildReadingWorkbook(grid);
    // The view borrows the bytes of `workbook`, which must stay alive until the write returns; the
    // explicit size keeps zero bytes inside the file.
    const AtomicWriteResult written = WriteFileAtomically(
        path, std::string_view(reinterpret_cast<const char*>(workbook.data()), workbook.size()));
    if (written.status != AtomicWriteStatus::Written)
        return {false, FailureMessage(path, written), {}};
    return {true, {}, OwnershipNoticeText(path, written)};
}

ExportResult ExportReadingsToExcel(const ReadingGridCells& grid, const std::wstring& path) {
    return ExportReadingsToExcel(grid, PathFromText(path));
}

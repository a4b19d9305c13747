// Workbooks read back by xlrd, a reader we did not write (report/tests/check_xls.py).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "acquisition/TextEncoding.h"
#include "report/ExcelExport.h"
#include "report/tests/ExcelExportTempFolder.h"
#include "report/xls/Biff8Workbook.h"
#include "report/xls/CompoundFile.h"

namespace {

constexpr char kPython[] = "/usr/bin/python3";
// The checker's exit status for a missing xlrd, which leads to a skip rather than a failure.
constexpr int kXlrdMissing = 77;

// What the checker should find in a workbook. Rows and columns count from 0 in the cell map, and
// the heading is row 0, so the first reading of a file is at row 1.
struct Expectations {
    std::wstring sheet;
    std::vector<std::wstring> headers;
    int rows = 0;
    int columns = 0;
    std::map<std::pair<int, int>, std::string> cells;  // (row, column) → number, "#NUM!", "blank"

    void WriteTo(const std::filesystem::path& path) const {
        // Writes one tab-separated line per fact, each starting with its kind: sheet, headers,
        // size or cell. Nothing is escaped, so the texts must not contain tabs or line breaks.
        std::ofstream out(path, std::ios::binary);
        out << "sheet\t" << EncodeUtf8(sheet) << "\nheaders";
        for (const auto& header : headers) out << '\t' << EncodeUtf8(header);
        out << "\nsize\t" << rows << '\t' << columns << '\n';
        for (const auto& [position, value] : cells) {
            out << "cell\t" << position.first << '\t' << position.second << '\t' << value << '\n';
        }
    }
};

// Runs the checker; skips the test when no interpreter with xlrd is there to run it.
void ExpectXlrdReads(const std::filesystem::path& workbook, const Expectations& expected,
                     const TempFolder& folder) {
    // A skip, like a failed ASSERT, returns from this function only and not from the calling test,
    // so the tests call it as their last step.
    if (!std::filesystem::exists(kPython)) GTEST_SKIP() << kPython << " is not installed";
    const auto expectationsPath = folder.path() / "expected.txt";
    expected.WriteTo(expectationsPath);
    // The checker's error output is merged into the pipe, so that its explanation ends up in the
    // failure message.
    const std::string command = std::string(kPython) + " '" + VELTA_CHECK_XLS_SCRIPT + "' '" +
                                workbook.string() + "' '" + expectationsPath.string() + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << "cannot run " << command;
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // The output has been read to its end by now, so the checker cannot be stuck on a full pipe
    // while pclose waits for it.
    const int status = pclose(pipe);
    // The exit status means something only if the process ended by itself; a checker killed by a
    // signal fails here.
    ASSERT_TRUE(WIFEXITED(status)) << output;
    if (WEXITSTATUS(status) == kXlrdMissing) {
        GTEST_SKIP() << output << "Install it with scripts/setup.sh (package python3-xlrd).";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
}

// A plain reading at every position, e.g. 137.42, that must come back exactly as written.
std::wstring PlainReading(int file, int row) {
    // File 0, row 1 gives 7, written with the extra zero as "101.07"; without it the text would
    // read 101.7. Row 5 gives "105.35".
    const int fraction = (row * 7 + file) % 100;
    return std::to_wstring(100 * (file + 1) + row) + (fraction < 10 ? L".0" : L".") +
           std::to_wstring(fraction);
}

TEST(ExcelExportReadBackTest, XlrdFindsTheHeaderAnd100RowsOfNumbers) {
    ReadingGridCells grid;
    Expectations expected{
        L"demo", {L"FILE01", L"FILE02", L"FILE03", L"FILE04", L"FILE05"}, 101, 5, {}};
    for (int file = 0; file < kGaugeFileCount; ++file) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            grid[file][row] = PlainReading(file, row);
            // The row is shifted by one for the heading, which is also why the expected size is
            // 101 rows for 100 readings.
            expected.cells[{row + 1, file}] = EncodeUtf8(grid[file][row]);
        }
    }
    const std::tuple<int, int, const wchar_t*, const char*> unusual[] = {
        {0, 0, L"(CLR)", "blank"},         {1, 1, L"-1.00", "-1"},      {2, 2, L"5abc", "5"},
        {3, 3, L"1.23456789", "1.234568"}, {4, 4, L"", "blank"},        {0, 99, L"inf", "#NUM!"},
        {4, 99, L"12.34", "12.34"},        {2, 50, L"-0.0000001", "0"},
    };
    // Replaces the plain reading and its expectation together. The cases cover blanks, a number
    // followed by letters, rounding to six decimals, a value that is not finite and a tiny
    // negative that must come back as 0 without a sign.
    for (const auto& [file, row, text, value] : unusual) {
        grid[file][row] = text;
        expected.cells[{row + 1, file}] = value;
    }
    TempFolder folder;
    const auto path = folder.path() / "readings.xls";

    ASSERT_TRUE(ExportReadingsToExcel(grid, path).succeeded);

    ExpectXlrdReads(path, expected, folder);
}

// A sheet whose gauge files were all empty: the headings and 100 rows of blank cells, no zeros.
TEST(ExcelExportReadBackTest, AGridWithoutReadingsGivesTheHeadingRowAndBlankCells) {
    ReadingGridCells grid = ClearedReadingTable();
    // One cell is empty text instead of what the cleared table holds, so both forms have to come
    // out blank.
    grid[2][7] = L"";
    Expectations expected{
        L"demo", {L"FILE01", L"FILE02", L"FILE03", L"FILE04", L"FILE05"}, 101, 5, {}};
    for (int file = 0; file < kGaugeFileCount; ++file) {
        for (int row = 0; row < kRowsPerFile; ++row) expected.cells[{row + 1, file}] = "blank";
    }
    TempFolder folder;
    const auto path = folder.path() / "cleared.xls";

    ASSERT_TRUE(ExportReadingsToExcel(grid, path).succeeded);

    ExpectXlrdReads(path, expected, folder);
}

TEST(ExcelExportReadBackTest, XlrdReadsTextsBeyondLatin1AndAPaddedShortStream) {
    // The repeated heading shares one entry in the string table, and the second row is one cell
    // shorter than the first.
    NumberSheet sheet{
        L"测量", {L"温度", L"FILE01", L"温度"}, {{1.5, NumError{}, -2.0}, {0.25, BlankCell{}}}};
    Bytes stream = BuildBiff8Workbook(sheet);
    ASSERT_LT(stream.size(), kMiniStreamCutoff) << "the sheet no longer tests padding";
    // The container refuses streams below the cutoff, so zeros are added after the workbook's last
    // record. The reader has to stop at that record and ignore them.
    stream.resize(kMiniStreamCutoff, 0);
    TempFolder folder;
    const auto path = folder.path() / "short.xls";
    const Bytes file = BuildCompoundFile(kWorkbookStreamName, stream);
    WriteWholeFile(path, std::string(file.begin(), file.end()));

    // The 3 rows are the heading and two data rows. Row 2 has no third cell, so nothing is
    // expected at (2, 2).
    Expectations expected{
        sheet.name,
        sheet.headers,
        3,
        3,
        {{{1, 0}, "1.5"}, {{1, 1}, "#NUM!"}, {{1, 2}, "-2"}, {{2, 0}, "0.25"}, {{2, 1}, "blank"}}};
    ExpectXlrdReads(path, expected, folder);
}

}  // namespace

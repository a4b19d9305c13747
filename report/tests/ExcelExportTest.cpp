/*
 * Checks the workbook export from a single cell's text to the saved file. The table-driven tests
 * cover how a text becomes a number, an error or a blank, and how the default file name is formed.
 * The remaining tests export a uniform grid into a temporary folder and look at three things: the
 * result's message, the bytes at the target and the names left in the folder. The failure cases
 * share one rule: what stood at the target before must still be there, with no temporary file
 * beside it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <csignal>
#include <string>

#include "acquisition/TextEncoding.h"
#include "acquisition/tests/WithoutPrivileges.h"
#include "report/ExcelExport.h"
#include "report/tests/ExcelExportTempFolder.h"

namespace {

struct CellCase {
    const wchar_t* text;
    NumberCell expected;
};

// "12.34", "#NUM!" or "blank", so a failure shows what the cell became.
std::string Describe(const NumberCell& cell) {
    if (const double* value = std::get_if<double>(&cell)) return std::to_string(*value);
    return std::holds_alternative<NumError>(cell) ? "#NUM!" : "blank";
}

class ExportCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(ExportCellTest, IsBlankWithoutAReadingAndTheNumericPrefixWithSixDecimalsOtherwise) {
    const NumberCell cell = ExportCell(GetParam().text);
    // Compares the descriptions first, which gives a readable failure and stops the test if the
    // kinds differ, so the std::get below cannot throw.
    ASSERT_EQ(Describe(cell), Describe(GetParam().expected));
    if (const double* value = std::get_if<double>(&cell)) {
        // The description shows only six decimals, so the exact value is compared too: 1.23456789
        // must be the double 1.234568, not merely print like it.
        EXPECT_EQ(*value, std::get<double>(GetParam().expected));
        // Negative zero compares equal to 0.0, so only its sign bit gives it away.
        EXPECT_FALSE(std::signbit(*value) && *value == 0.0) << "negative zero stored";
    }
}

// Only the exact text "(CLR)" and the empty text are blank; "(clr)" or a lone space count as 0.
// Parsing stops at the first character that does not fit, so "12,5" is 12. Rounding can carry, as
// 99999.9999996 becomes 100000, and a number too large for a double, 1e999, becomes an error like
// inf and nan.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportCellTest,
    ::testing::Values(CellCase{L"12.34", 12.34}, CellCase{L"(CLR)", BlankCell{}},
                      CellCase{L"", BlankCell{}}, CellCase{L"(clr)", 0.0}, CellCase{L" ", 0.0},
                      CellCase{L"(CLR)x", 0.0}, CellCase{L"0.00", 0.0}, CellCase{L"-1.00", -1.0},
                      CellCase{L"5abc", 5.0}, CellCase{L"1.23456789", 1.234568},
                      CellCase{L"0.0000004", 0.0}, CellCase{L"-0.0000001", 0.0},
                      CellCase{L"99999.9999996", 100000.0}, CellCase{L" \t7.25", 7.25},
                      CellCase{L"1e3", 1000.0}, CellCase{L"12,5", 12.0}, CellCase{L"-", 0.0},
                      CellCase{L"inf", NumError{}}, CellCase{L"-infinity", NumError{}},
                      CellCase{L"nan", NumError{}}, CellCase{L"1e999", NumError{}}));

struct NameCase {
    int year, month, day, hour, minute, second;
    const wchar_t* expected;
};

class DefaultExportFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DefaultExportFileNameTest, HasNoLeadingZeros) {
    const NameCase& c = GetParam();
    std::tm time{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    time.tm_year = c.year - 1900;
    time.tm_mon = c.month - 1;
    time.tm_mday = c.day;
    time.tm_hour = c.hour;
    time.tm_min = c.minute;
    time.tm_sec = c.second;
    EXPECT_EQ(DefaultExportFileName(time), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Times, DefaultExportFileNameTest,
    ::testing::Values(NameCase{2024, 3, 5, 9, 7, 3, L"2024年3月5日9点7分3秒.xls"},
                      NameCase{2026, 12, 31, 23, 59, 59, L"2026年12月31日23点59分59秒.xls"},
                      NameCase{2000, 1, 1, 0, 0, 0, L"2000年1月1日0点0分0秒.xls"}));

// Every cell gets the same text, so a test can build an equal grid twice and compare the results.
ReadingGridCells GridOf(const std::wstring& text) {
    ReadingGridCells grid;
    for (auto& file : grid) file.fill(text);
    return grid;
}

const std::string kOldWorkbook = "the workbook saved before";

TEST(ExcelExportTest, ReplacesAnExistingFileWithTheWholeWorkbook) {
    TempFolder folder;
    const auto path = folder.path() / "readings.xls";
    WriteWholeFile(path, kOldWorkbook);

    const ExportResult result = ExportReadingsToExcel(GridOf(L"1.5"), path);

    ASSERT_TRUE(result.succeeded) << std::string(result.message.begin(), result.message.end());
    // Builds the workbook a second time in memory and compares all bytes. This also relies on
    // equal grids giving equal workbooks, so nothing that changes between runs, such as the time,
    // may enter the file.
    const Bytes expected = BuildReadingWorkbook(GridOf(L"1.5"));
    EXPECT_EQ(ReadWholeFile(path), std::string(expected.begin(), expected.end()));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"readings.xls"});
}

// The save dialog hands over the default name as a wide text.
TEST(ExcelExportTest, WideDefaultNameWorksAsAPathAndAppearsInMessages) {
    TempFolder folder;
    std::tm time{};
    time.tm_year = 2024 - 1900;
    // Month 2 is March. The time of day stays zero, so the name ends in 0点0分0秒.xls.
    time.tm_mon = 2;
    time.tm_mday = 5;
    const std::wstring name = DefaultExportFileName(time);
    const std::wstring folderText = DecodeUtf8OrLatin1(folder.path().string());

    const ExportResult written = ExportReadingsToExcel(GridOf(L"1"), folderText + L"/" + name);
    const ExportResult failed = ExportReadingsToExcel(GridOf(L"1"), folderText + L"/gone/" + name);

    EXPECT_TRUE(written.succeeded) << EncodeUtf8(written.message);
    // The folder lists names as the bytes on disk, so the wide name is compared in its UTF-8 form.
    EXPECT_EQ(folder.Names(), std::vector<std::string>{EncodeUtf8(name)});
    EXPECT_FALSE(failed.succeeded);
    // The closing quote is part of the search, so the message must give the path through to its
    // end and not a shortened one.
    EXPECT_NE(failed.message.find(L"/gone/" + name + L"\""), std::wstring::npos)
        << EncodeUtf8(failed.message);
}

struct FailureCase {
    const char* name;
    // A function rather than a path, because the temporary folder gets its name only when the test
    // runs.
    std::string (*target)(const std::filesystem::path& folder);
    const wchar_t* reason;
};

class ExcelExportFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ExcelExportFailureTest, ReportsPathAndReasonAndLeavesNoTrace) {
    TempFolder folder;
    WriteWholeFile(folder.path() / "plain-file", kOldWorkbook);
    std::filesystem::create_directory(folder.path() / "a-folder");
    ASSERT_EQ(mkfifo((folder.path() / "a-pipe").c_str(), 0600), 0);
    const std::string target = GetParam().target(folder.path());

    const ExportResult result = ExportReadingsToExcel(GridOf(L"2"), target);

    EXPECT_FALSE(result.succeeded);
    // Widens the path character by character, which matches the message only while the path is
    // plain ASCII.
    EXPECT_NE(result.message.find(std::wstring(target.begin(), target.end())), std::wstring::npos)
        << "the message names the path";
    EXPECT_NE(result.message.find(GetParam().reason), std::wstring::npos);
    EXPECT_EQ(ReadWholeFile(folder.path() / "plain-file"), kOldWorkbook);
    EXPECT_TRUE(std::filesystem::is_fifo(folder.path() / "a-pipe")) << "the pipe was replaced";
    // The three names are those made above: plain-file, a-folder and a-pipe.
    EXPECT_EQ(folder.Names().size(), 3u) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, ExcelExportFailureTest,
    ::testing::Values(
        FailureCase{"MissingFolder",
                    [](const std::filesystem::path& f) { return (f / "gone" / "x.xls").string(); },
                    L"No such file or directory"},
        FailureCase{
            "FolderIsAFile",
            [](const std::filesystem::path& f) { return (f / "plain-file" / "x.xls").string(); },
            L"Not a directory"},
        FailureCase{"TargetIsAFolder",
                    [](const std::filesystem::path& f) { return (f / "a-folder").string(); },
                    L"Is a directory"},
        // Like a device such as /dev/full, but a failing run cannot replace a system file.
        FailureCase{"TargetIsAPipe",
                    [](const std::filesystem::path& f) { return (f / "a-pipe").string(); },
                    L"not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExcelExportTest, AReadOnlyWorkbookIsKeptAndTheUserToldWhy) {
    TempFolder folder;
    const std::filesystem::path target = folder.path() / "kept.xls";
    WriteWholeFile(target, kOldWorkbook);
    // Replacing a file by renaming needs write permission on the folder, not on the file. With the
    // folder open to everyone, the read-only mode of the workbook is the only thing left that can
    // stop the save.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::all);
    std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    EXPECT_TRUE(HoldsWithoutPrivileges([&] {
        const ExportResult result = ExportReadingsToExcel(GridOf(L"2"), target);
        const std::wstring expected =
            L"The workbook was not saved as \"" + target.wstring() +
            L"\": the file is read-only. Save under another name, or make the file writable and "
            L"save again.";
        // The whole message is compared, so a change to its wording has to be made here as well.
        return !result.succeeded && result.message == expected;
    }));
    EXPECT_EQ(ReadWholeFile(target), kOldWorkbook);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"kept.xls"});
}

// Lowers the largest file this process may write, so that writing the workbook fails part way
// as it would on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // Passing the limit raises SIGXFSZ, which by default ends the process. Ignoring it makes
        // the write fail with "File too large" instead, so this comes before the limit is lowered.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit goes down. The hard limit stays, because an unprivileged process
        // could not raise it again in the destructor.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        // Undone in reverse order: the limit is lifted while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST(ExcelExportTest, WriteFailingPartWayKeepsTheExistingWorkbook) {
    TempFolder folder;
    const auto path = folder.path() / "readings.xls";
    WriteWholeFile(path, kOldWorkbook);

    // Declared outside the block so that it outlives the limit. The limit applies to every file
    // the process writes, so it is lifted before the checks run.
    ExportResult result;
    {
        FileSizeLimit limit(4096);
        result = ExportReadingsToExcel(GridOf(L"3.25"), path);
    }

    EXPECT_FALSE(result.succeeded);
    EXPECT_NE(result.message.find(L"could not be written completely"), std::wstring::npos);
    EXPECT_NE(result.message.find(L"File too large"), std::wstring::npos);
    // The new data must have gone to another file first; writing straight into the target would
    // have destroyed the old contents before the limit was reached.
    EXPECT_EQ(ReadWholeFile(path), kOldWorkbook);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"readings.xls"});
}

}  // namespace

// velta-cli export: a data file as a workbook, read back by xlrd (report/tests/check_xls.py), and
// failures that must leave any earlier workbook as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tests/ChildProcess.h"
#include "tools/tests/DataFileBytes.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr char kPython[] = "/usr/bin/python3";
// Exit code by which the checking script says that xlrd is not installed; it leads to a skip, not
// a failure.
constexpr int kXlrdMissing = 77;

// Keyed by gauge file and row, while the workbook is checked by sheet row and column: the row
// grows by one for the heading and the column is the file less one, so {3, 50} becomes {51, 2}.
// "5abc" reads as 5 and "" as a blank cell.
const PlacedReadings kReadings = {
    {{1, 0}, "0.486"}, {{2, 0}, "12.34"}, {{2, 1}, "-1.00"},
    {{3, 50}, "5abc"}, {{4, 10}, ""},     {{5, 99}, "7.5"},
};

// Fills only the first of the seven header lines; the rest stay empty.
std::string DataFile(const PlacedReadings& readings) { return DataFileBytes(readings, {"Job"}); }

// Sets up a folder holding a valid data file and a path for the workbook; a test runs Export and
// then has the checking script compare cells, or looks at the files itself. The folder is named by
// the process id alone, so tests of one process use the same name one after another, and TearDown
// must clear it between them.
class ExportEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velta-export-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        input_ = folder_ / "readings.txt";
        std::ofstream(input_, std::ios::binary) << DataFile(kReadings);
        workbook_ = folder_ / "readings.xls";
    }
    void TearDown() override { fs::remove_all(folder_); }

    static ProgramResult Export(std::vector<std::string> args) {
        args.insert(args.begin(), "export");
        return RunProgram(ToolPath("velta-cli"), args);
    }

    // The checker's expectations: the sheet "demo", the header row, 100 rows.
    fs::path WriteExpectations(const PlacedReadings& cells) const {
        const fs::path path = folder_ / "expected.tsv";
        std::ofstream out(path, std::ios::binary);
        // 101 rows are the heading and the 100 positions of a gauge file. The stream closes on
        // return, before the script is started.
        out << "sheet\tdemo\nheaders\tFILE01\tFILE02\tFILE03\tFILE04\tFILE05\nsize\t101\t5\n";
        for (const auto& [position, value] : cells) {
            out << "cell\t" << position.first << '\t' << position.second << '\t' << value << '\n';
        }
        return path;
    }

    // xlrd reads the workbook; cells are (workbook row, column) → number, "#NUM!" or "blank".
    void ExpectXlrdReads(const PlacedReadings& cells) const {
        // GTEST_SKIP returns only from this function, so the tests call it last, after their own
        // checks.
        if (!fs::exists(kPython)) GTEST_SKIP() << kPython << " is not installed";
        const fs::path expectations = WriteExpectations(cells);
        const ProgramResult check = RunProgram(
            kPython, {VELTA_CHECK_XLS_SCRIPT, workbook_.string(), expectations.string()});
        if (check.exitCode == kXlrdMissing) {
            GTEST_SKIP() << check.out << "Install it with scripts/setup.sh (package python3-xlrd).";
        }
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    }

    fs::path folder_;
    fs::path input_;
    fs::path workbook_;
};

TEST_F(ExportEndToEnd, XlrdReadsTheReadingsOfTheDataFileInPlaceOfAnEarlierWorkbook) {
    std::ofstream(workbook_, std::ios::binary) << "an earlier workbook";
    const ProgramResult result = Export({input_.string(), "--output", workbook_.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    // Every .xls file starts with the compound file signature.
    EXPECT_EQ(ReadFile(workbook_).substr(0, 8), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");

    // Workbook rows start with the header; column c holds gauge file c + 1. "(CLR)" and an
    // empty text are blank cells.
    ExpectXlrdReads({{{1, 0}, "0.486"},
                     {{1, 1}, "12.34"},
                     {{2, 1}, "-1"},
                     {{3, 1}, "blank"},
                     {{51, 2}, "5"},
                     {{100, 4}, "7.5"},
                     {{100, 0}, "blank"},
                     {{11, 3}, "blank"}});
}

TEST_F(ExportEndToEnd, AFileOfOnlyClearedPositionsGivesTheHeadingRowAndBlankCells) {
    std::ofstream(input_, std::ios::binary) << DataFile({});
    const ProgramResult result = Export({input_.string(), "--output", workbook_.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    PlacedReadings blanks;
    // All 500 cells are listed, with rows from 1 because row 0 is the heading.
    for (int row = 1; row <= 100; ++row) {
        for (int column = 0; column < 5; ++column) blanks[{row, column}] = "blank";
    }
    ExpectXlrdReads(blanks);
}

TEST_F(ExportEndToEnd, FailuresExplainThemselvesAndLeaveAnEarlierWorkbookAlone) {
    const fs::path foreign = folder_ / "foreign.txt";
    // Changes only the first two letters to lower case, so the file can be rejected for its
    // opening alone.
    std::ofstream(foreign, std::ios::binary) << "fi" + DataFile(kReadings).substr(2);
    const std::string earlier = "an earlier workbook";
    const fs::path unwritable = folder_ / "missing" / "out.xls";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{(folder_ / "absent.txt").string(), "--output", workbook_.string()}, 1, "absent.txt"},
        {{foreign.string(), "--output", workbook_.string()}, 1, "Invalid Data File!"},
        {{input_.string(), "--output", unwritable.string()}, 1, unwritable.string()},
        {{input_.string(), "--output", folder_.string()}, 1, folder_.string()},
        {{input_.string()}, 2, "--output"},
        {{"--output", workbook_.string()}, 2, "data file"},
    };
    for (const auto& [args, exitCode, message] : cases) {
        SCOPED_TRACE(message);
        // Written anew for each case, so damage done by one cannot spill into the next.
        std::ofstream(workbook_, std::ios::binary) << earlier;
        const ProgramResult result = Export(args);
        EXPECT_EQ(result.exitCode, exitCode);
        EXPECT_THAT(result.err, HasSubstr(message));
        EXPECT_EQ(ReadFile(workbook_), earlier);
        EXPECT_FALSE(fs::exists(unwritable));
        // One case names the folder itself as the output, and it must still be a folder
        // afterwards.
        EXPECT_TRUE(fs::is_directory(folder_));
    }
    const std::vector<fs::path> expected = {foreign, input_, workbook_};
    // Directory order is unspecified, so the found names are sorted; `expected` is already in that
    // order.
    std::vector<fs::path> found{fs::directory_iterator(folder_), fs::directory_iterator()};
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected) << "no temporary file may be left behind";
}

}  // namespace

// velta-cli show on data files: the statistics lines a sheet would show, and refused files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/tests/CommaLocale.h"
#include "tools/tests/ChildProcess.h"
#include "tools/tests/DataFileBytes.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// FILE01 holds 12.3, 15.0 and 9.8; every other cell is "(CLR)".
std::string ThreeReadingsFile() {
    return DataFileBytes({{{1, 0}, "12.3"}, {{1, 1}, "15.0"}, {{1, 2}, "9.8"}});
}

std::string StatisticsLines(int clearCount) {
    return "Mean: 12.4\n"
           "Maximum: 15.0\n"
           "Minimum: 9.8\n"
           "#Readings: 3\n"
           "#Clear: " +
           std::to_string(clearCount) +
           "\n"
           "L1: 14.5\n"
           "L2: 13.4\n"
           "L3: 12.4\n"
           "L4: 11.4\n"
           "L5: 10.3\n"
           "Over Range: 1 33%\n"
           "Band 1: 0 0%\n"
           "Band 2: 0 0%\n"
           "Band 3: 1 33%\n"
           "Band 4: 0 0%\n"
           "Band 5: 1 33%\n";
}

class ShowEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velta-show-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path WriteFixture(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Takes the arguments by value because the command name is put in front of them.
    static ProgramResult Show(std::vector<std::string> args) {
        args.insert(args.begin(), "show");
        return RunProgram(ToolPath("velta-cli"), args);
    }

    fs::path folder_;
};

TEST_F(ShowEndToEnd, PrintsTheSixteenStatisticsLinesForOneFileAndForAll) {
    const fs::path file = WriteFixture("three.txt", ThreeReadingsFile());
    const struct {
        std::vector<std::string> selection;
        // One file has 100 cells and all five have 500, less the 3 readings. Leaving out --file
        // must give the same result as ALL.
        int clearCount;
    } cases[] = {{{"--file", "FILE01"}, 97}, {{"--file", "ALL"}, 497}, {{}, 497}};
    for (const auto& [selection, clearCount] : cases) {
        std::vector<std::string> args = {file.string()};
        args.insert(args.end(), selection.begin(), selection.end());
        const ProgramResult result = Show(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, StatisticsLines(clearCount));
    }
}

// Qt switches the program to the user's locale; numbers must still read and print with ".".
TEST_F(ShowEndToEnd, ALocaleWithADecimalCommaChangesNothing) {
    if (!CommaLocaleAvailable()) GTEST_SKIP() << "no locale with a decimal comma is available";
    const fs::path file = WriteFixture("three.txt", ThreeReadingsFile());
    const char* const previous = std::getenv("LC_ALL");
    // Copied because the setenv below may invalidate the pointer from getenv; afterwards the
    // pointer serves only to tell an unset variable from an empty one.
    const std::string kept = previous == nullptr ? "" : previous;
    setenv("LC_ALL", kCommaLocaleName, 1);
    const ProgramResult result = Show({file.string(), "--file", "FILE01"});
    // Shows that a child process really gets the comma locale: printf reads and prints "1,5" only
    // under such a locale. Without this the test could pass with the locale never applied.
    const ProgramResult probe = RunProgram("/usr/bin/printf", {"%.1f", "1,5"});
    // The variable is restored before the first ASSERT, which would leave the test early and pass
    // the changed locale on to later tests.
    if (previous == nullptr) {
        unsetenv("LC_ALL");
    } else {
        setenv("LC_ALL", kept.c_str(), 1);
    }
    ASSERT_EQ(probe.out, "1,5") << "the locale did not take effect in a started program";
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, StatisticsLines(97));
}

TEST_F(ShowEndToEnd, AFileWithoutReadingsPrintsEmptyLabelsWithoutTrailingSpace) {
    std::string bytes = ThreeReadingsFile();
    for (const char* reading : {"  12.3\r\n", "  15.0\r\n", "  9.8\r\n"}) {
        // If a reading is not found in exactly this form, find gives npos and replace throws, so a
        // changed file layout fails here instead of leaving a reading in place. The three new
        // clear cells raise the count from 497 to 500.
        bytes.replace(bytes.find(reading), std::string(reading).size(), "  (CLR)\r\n");
    }
    const ProgramResult result = Show({WriteFixture("empty.txt", bytes).string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("Mean:\nMaximum:\nMinimum:\n#Readings: 0\n#Clear: 500\n"));
}

TEST_F(ShowEndToEnd, RefusesFilesItCannotUse) {
    const fs::path foreign = WriteFixture("foreign.txt", "fi" + ThreeReadingsFile().substr(2));
    // The third case combines a foreign file with an unknown file name and expects 2, not 1: the
    // bad option must win over the bad content. Standard output has to stay empty in each case, so
    // no partial statistics come before an error.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{foreign.string()}, 1, "Invalid Data File!"},
        {{(folder_ / "absent.txt").string()}, 1, "absent.txt"},
        {{foreign.string(), "--file", "FILE06"}, 2, "--file"},
        {{}, 2, "usage"},
    };
    for (const auto& [args, exitCode, message] : cases) {
        const ProgramResult result = Show(args);
        EXPECT_EQ(result.exitCode, exitCode) << message;
        EXPECT_THAT(result.err, HasSubstr(message));
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(ShowEndToEnd, HelpAfterTheCommandPrintsItsUsageInsteadOfOpeningAFile) {
    // The flag stands where the data file's name would, and must not be taken for one: that would
    // end in an error on standard error instead of exit code 0.
    for (const char* flag : {"--help", "-h"}) {
        const ProgramResult result = Show({flag});
        EXPECT_EQ(result.exitCode, 0) << flag << ": " << result.err;
        EXPECT_THAT(result.out, HasSubstr("Usage: velta-cli show FILE")) << flag;
        EXPECT_EQ(result.err, "") << flag;
    }
}

}  // namespace

// velta-cli report: the three report pages of a data file as a PDF, read back with pdftotext.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tests/ChildProcess.h"
#include "tools/tests/DataFileBytes.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Readings marked by the page they belong on; the header in the file's order: job name,
// operator, date, comments 1 … 4.
std::string MarkedDataFile() {
    // Rows count from 0 and the printed numbers from 1. The six readings sit on the first and last
    // row of each page: indexes 0 and 34, 35 and 69, 70 and 99. A page break that moves by one row
    // puts a reading on the wrong page; index 35, for example, must appear as row 36 at the top of
    // page 2.
    const PlacedReadings file03 = {{{3, 0}, "11.11"},  {{3, 34}, "12.34"}, {{3, 35}, "22.22"},
                                   {{3, 69}, "23.45"}, {{3, 70}, "33.33"}, {{3, 99}, "44.44"}};
    return DataFileBytes(file03, {"Hull 7", "R. Field", "15.12.2026", "port side", "second coat",
                                  "third", "fourth"});
}

class ReportEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velta-report-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        input_ = folder_ / "marked.txt";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test starts velta-cli on the file.
        std::ofstream(input_, std::ios::binary) << MarkedDataFile();
    }
    void TearDown() override { fs::remove_all(folder_); }

    static ProgramResult Report(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"report"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram(ToolPath("velta-cli"), all);
    }

    // Giving the same number as first and last page limits pdftotext to that page, and "-" sends
    // the text to standard output. A failed run is recorded without ending the test, and whatever
    // text came out is still returned.
    static std::string PageText(const fs::path& pdf, int page) {
        const std::string number = std::to_string(page);
        const ProgramResult text =
            RunProgram("/usr/bin/pdftotext", {"-f", number, "-l", number, pdf.string(), "-"});
        EXPECT_EQ(text.exitCode, 0) << text.err;
        return text.out;
    }

    fs::path folder_;
    fs::path input_;
};

TEST_F(ReportEndToEnd, WritesThreePagesWithEachReadingOnItsPage) {
    const fs::path pdf = folder_ / "report.pdf";
    const ProgramResult result = Report({input_.string(), "--output", pdf.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const ProgramResult info = RunProgram("/usr/bin/pdfinfo", {pdf.string()});
    EXPECT_THAT(info.out, HasSubstr("Pages:           3"));

    const std::string page1 = PageText(pdf, 1);
    const std::string page2 = PageText(pdf, 2);
    const std::string page3 = PageText(pdf, 3);
    for (const char* text :
         {"Page 1 of 3", "Job Name:", "Hull 7", "Operator:", "R. Field", "Comments:", "port side",
          "second coat", "third", "fourth", "FILE03", "11.11", "12.34"}) {
        EXPECT_THAT(page1, HasSubstr(text));
    }
    // The date is in the header given to the program, so its absence here is a property of the
    // report and not of the input.
    EXPECT_THAT(page1, Not(HasSubstr("15.12.2026"))) << "the date is never printed";
    EXPECT_THAT(page1, Not(HasSubstr("22.22")));
    for (const char* text : {"Page 2 of 3", "FILE05", "22.22", "23.45", "36", "70"}) {
        EXPECT_THAT(page2, HasSubstr(text));
    }
    EXPECT_THAT(page2, Not(HasSubstr("Hull 7")));
    EXPECT_THAT(page2, Not(HasSubstr("33.33")));
    for (const char* text : {"Page 3 of 3", "33.33", "44.44", "71", "100"}) {
        EXPECT_THAT(page3, HasSubstr(text));
    }
    EXPECT_THAT(page3, Not(HasSubstr("23.45")));
    // The folder holds marked.txt and report.pdf; a temporary file left behind by the program
    // would make the count 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2)
        << "only the data file and the report";
}

TEST_F(ReportEndToEnd, FailuresExplainThemselvesAndLeaveNoFile) {
    const fs::path foreign = folder_ / "foreign.txt";
    // Only the first two bytes differ from the valid file and the length stays the same, so the
    // refusal must come from the opening bytes.
    std::ofstream(foreign, std::ios::binary) << "fi" + MarkedDataFile().substr(2);
    const fs::path pdf = folder_ / "out.pdf";
    // The folder "missing" is never created, so the output cannot be opened although the input is
    // good.
    const std::string unwritable = (folder_ / "missing" / "out.pdf").string();
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{input_.string(), "--output", unwritable}, 1, unwritable},
        {{(folder_ / "absent.txt").string(), "--output", pdf.string()}, 1, "absent.txt"},
        {{foreign.string(), "--output", pdf.string()}, 1, "Invalid Data File!"},
        {{input_.string()}, 2, "--output"},
    };
    // Exit code 1 stands for a file that cannot be read or written, 2 for a command line without
    // its required option. Nothing is deleted between cases, so a PDF left by one case also fails
    // those after it.
    for (const auto& [args, exitCode, message] : cases) {
        const ProgramResult result = Report(args);
        EXPECT_EQ(result.exitCode, exitCode) << message;
        EXPECT_THAT(result.err, HasSubstr(message));
        EXPECT_FALSE(fs::exists(pdf)) << message;
        EXPECT_FALSE(fs::exists(unwritable));
    }
}

}  // namespace

// velta-cli archive end to end: defining locations, adding data files, the rates table, export
// and import, a survey given back, and failures as one line with the archive unchanged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/tests/ChildProcess.h"
#include "tools/tests/DataFileBytes.h"
#include "tools/tests/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The rows are out of order, one description holds a quoted comma and one is empty. File and row
// count from 1 here, while DataFileBytes is given rows from 0: TML-01 is slot {1, 0} and TML-10,
// row 100, is {5, 99}.
constexpr char kLocations[] =
    "location,file,row,nominal,tmin,description\n"
    "TML-02,1,2,12.0,9.0,shell\n"
    "TML-01,1,1,12.0,9.0,\"shell, north\"\n"
    "TML-10,5,100,20.0,15.0,\n";

// Runs the real velta-cli as a child process against an archive in a scratch folder. GoogleTest
// builds a new fixture for each test, so no test sees another's archive.
class ArchiveEndToEnd : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        return folder_.Write(name, bytes);
    }

    // Puts the subcommand and --archive in front of args. An empty archive name stands for the
    // fixture's own archive.
    ProgramResult Archive(std::vector<std::string> args, const std::string& archive = "") {
        args.insert(args.begin(), {"archive", "--archive", archive.empty() ? archive_ : archive});
        return RunProgram(ToolPath("velta-cli"), args);
    }

    void ExpectOk(const ProgramResult& result) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // A run that succeeds must also be quiet: a warning on stderr fails the test.
        EXPECT_EQ(result.err, "");
    }

    // One line on stderr, exit 1.
    void ExpectOneLineFailure(const ProgramResult& result, const std::string& says) {
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_THAT(result.err, StartsWith("velta-cli: "));
        EXPECT_THAT(result.err, HasSubstr(says));
        // The first newline must also be the last character, which rules out a second line. An
        // empty stderr would pass this comparison, as both sides become npos, but it fails the
        // StartsWith check above.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }

    // Surveys 2016 and 2020 of job V-1; the second has no reading at TML-02.
    void DefineAndAddTwo() {
        const std::string locations = Write("loc.csv", kLocations);
        ExpectOk(Archive({"locations", "V-1", "--import", locations, "--units", "mm"}));
        // The reading at {3, 3} belongs to no location. It still counts among the 4 readings that
        // list shows for this survey, but not among the measurements that are exported.
        first_ =
            Write("2016.dat",
                  DataFileBytes(
                      {{{1, 0}, "12.00"}, {{1, 1}, "11.90"}, {{5, 99}, "19.5"}, {{3, 3}, "7.0"}},
                      {"V-1", "Ana", "Jan 2016"}));
        ExpectOk(Archive({"add", first_, "--date", "2016-01-01"}));
        const std::string second = Write(
            "2020.dat", DataFileBytes({{{1, 0}, "11.00"}, {{5, 99}, "19.3"}}, {"V-1", "Ben"}));
        const ProgramResult added = Archive({"add", second, "--date", "2020-01-01"});
        ExpectOk(added);
        EXPECT_EQ(added.out, "survey 2: 2 readings at 2 locations\n");
    }

    // Must stay above archive_, whose initialiser uses it; members are initialised in the order of
    // their declaration.
    ScratchFolder folder_{"archive-cli"};
    std::string archive_ = folder_ / "archive.sqlite";
    std::string first_;
};

// TML-01 loses 1.00 mm in 4 years, a rate of 0.25; the 2.00 mm left above its tmin of 9.0 last 8
// years, and the next inspection comes after half of that, in 2024. TML-10 has (19.3 - 15.0) /
// 0.05 = 86 years left, yet its inspection is due after 10. TML-02 has a single reading, so its
// previous, rate and life columns stay empty and its date is 10 years after that reading.
constexpr char kRates[] =
    "location,first_date,first,previous_date,previous,last_date,last,long_term_rate,"
    "short_term_rate,remaining_life,next_inspection,flags\n"
    "TML-01,2016-01-01,12.00,2016-01-01,12.00,2020-01-01,11.00,0.2500,0.2500,8.00,2024-01-01,\n"
    "TML-02,2016-01-01,11.90,,,2016-01-01,11.90,,,,2026-01-01,\n"
    "TML-10,2016-01-01,19.5,2016-01-01,19.5,2020-01-01,19.3,0.0500,0.0500,86.00,2030-01-01,\n";

TEST_F(ArchiveEndToEnd, AddListRatesAndTheSurveyGivenBack) {
    DefineAndAddTwo();
    const ProgramResult listed = Archive({"list"});
    ExpectOk(listed);
    EXPECT_EQ(listed.out, "1\tV-1\t2016-01-01\tAna\t4\n2\tV-1\t2020-01-01\tBen\t2\n");

    const ProgramResult rates = Archive({"rates", "V-1"});
    ExpectOk(rates);
    EXPECT_EQ(rates.out, kRates);
    const ProgramResult capped = Archive({"rates", "V-1", "--max-interval", "5"});
    // Five years of 365.25 days come to 1826 whole days. From 2020-01-01 to 2025-01-01 there are
    // 1827, because 2020 and 2024 are both leap years, so the date falls one day earlier.
    EXPECT_THAT(capped.out, HasSubstr("19.3,0.0500,0.0500,86.00,2024-12-31,\n"));

    const std::string back = folder_ / "back.dat";
    ExpectOk(Archive({"survey", "1", "--output", back}));
    // Byte for byte the file that was added, including the reading that belongs to no location.
    EXPECT_EQ(ReadFile(back), ReadFile(first_));
}

TEST_F(ArchiveEndToEnd, ExportThenImportElsewhereGivesTheSameRates) {
    DefineAndAddTwo();
    const std::string exported = folder_ / "export.csv";
    ExpectOk(Archive({"export", "V-1", "--output", exported}));
    // The test does not create the folder "other" itself, so the import also has to cope with a
    // path whose folder is new.
    const std::string other = (folder_.path() / "other" / "b.sqlite").string();
    const ProgramResult imported = Archive({"import", exported}, other);
    ExpectOk(imported);
    // Three measurements come from 2016 and two from 2020. The 2016 reading without a location is
    // not among them, and the rates below are the same without it.
    EXPECT_EQ(imported.out, "imported 5 measurements in 2 surveys (1 new jobs, 3 new locations)\n");
    EXPECT_EQ(Archive({"rates", "V-1"}, other).out, kRates);
}

TEST_F(ArchiveEndToEnd, RatesAsAWorkbook) {
    DefineAndAddTwo();
    const std::string workbook = folder_ / "rates.xlsx";
    // No format is named on the command line; the .xlsx ending of the output is the only hint.
    ExpectOk(Archive({"rates", "V-1", "--output", workbook}));
    // An Excel 2007+ workbook is a zip archive.
    EXPECT_THAT(ReadFile(workbook), StartsWith("PK\x03\x04"));
}

// Walks through the places an archive can come from when --archive is absent. RunProgram is called
// directly because Archive() would add that option, and each variable is unset after its step so
// that it cannot decide a later one.
TEST_F(ArchiveEndToEnd, TheArchiveComesFromTheEnvironmentOrTheDataFolder) {
    const std::string locations = Write("loc.csv", kLocations);
    ::setenv("VELTA_ARCHIVE", ("sqlite:" + archive_).c_str(), 1);
    ExpectOk(RunProgram(ToolPath("velta-cli"),
                        {"archive", "locations", "V-1", "--import", locations, "--units", "in"}));
    ::unsetenv("VELTA_ARCHIVE");
    EXPECT_TRUE(fs::exists(archive_));

    // Then the archive the desktop program's Archive Settings chose.
    const std::string config = folder_ / "config";
    // The spaces and the comma check that the quoted Url in the settings file is read back as one
    // whole path.
    const std::string chosen = folder_ / "chosen, by the desktop.sqlite";
    fs::create_directories(config + "/Local AppWizard-Generated Applications");
    Write("config/Local AppWizard-Generated Applications/Velta.conf",
          "[Archive]\nPlace=Local\nUrl=\"" + chosen + "\"\n");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ExpectOk(RunProgram(ToolPath("velta-cli"),
                        {"archive", "locations", "V-3", "--import", locations, "--units", "mm"}));
    EXPECT_TRUE(fs::exists(chosen));
    ::setenv("VELTA_ARCHIVE", archive_.c_str(), 1);
    EXPECT_EQ(RunProgram(ToolPath("velta-cli"), {"archive", "list"}).out.find("V-3"),
              std::string::npos);
    ::unsetenv("VELTA_ARCHIVE");
    ::unsetenv("XDG_CONFIG_HOME");

    // For this last step XDG_CONFIG_HOME names a folder the test never creates, so that settings
    // of the user who runs the tests cannot choose the archive. Only the data folder is left to
    // decide.
    const std::string home = folder_ / "data";
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder_ / "no-settings").c_str(), 1);
    ExpectOk(RunProgram(ToolPath("velta-cli"),
                        {"archive", "locations", "V-2", "--import", locations, "--units", "mm"}));
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(fs::exists(home + "/velta/archive.sqlite"));
}

TEST_F(ArchiveEndToEnd, FailuresAreOneLineAndChangeNothing) {
    DefineAndAddTwo();
    // The list and the rates are taken before the failures and compared after all of them, so a
    // partial write by any case shows up at the end.
    const std::string before = Archive({"list"}).out;
    const std::string rates = Archive({"rates", "V-1"}).out;
    const std::string bad =
        Write("bad.csv", "location,file,row,nominal,tmin\nA,1,1,12,9\nB,1,1,12,9\n");
    // The first measurement is good and the second has month 13. An import that stored rows as it
    // read them would leave a 2021 survey behind, and the final list would show it.
    const std::string badImport = Write("bad-import.csv",
                                        "job,location,file,row,nominal,tmin,units,date,thickness\n"
                                        "V-1,TML-01,1,1,12.0,9.0,mm,2021-01-01,10.9\n"
                                        "V-1,TML-01,1,1,12.0,9.0,mm,2021-13-01,10.8\n");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // The cases run in turn on the same archive. Adding first_ again for 2016-01-01 meets the
    // survey already stored for that job and date, while 2016-02-30 has the right form but is no
    // real day. The "cm" case also passes the bad file, so the complaint about units has to win
    // over the one about its contents.
    const Case cases[] = {
        {{"locations", "V-1", "--import", bad, "--units", "mm"}, "line 3, column 3"},
        {{"locations", "V-1", "--import", bad, "--units", "cm"}, "mm or in"},
        {{"add", first_, "--date", "2016-01-01"}, "--replace"},
        {{"add", first_, "--date", "2016-02-30"}, "YYYY-MM-DD"},
        {{"add", first_}, "--date"},
        {{"add", folder_ / "missing.dat", "--date", "2021-01-01"}, "could not be opened"},
        {{"add", first_, "--job", "V-9", "--date", "2021-01-01"}, "has no locations"},
        {{"import", badImport}, "line 3, column 8"},
        {{"rates", "V-9"}, "no job \"V-9\""},
        {{"rates", "V-1", "--max-interval", "0"}, "above 0"},
        {{"survey", "99", "--output", folder_ / "x.dat"}, "no survey 99"},
        {{"survey", "1", "--output", (folder_.path() / "no" / "x.dat").string()},
         "was not written"},
        {{"export", "V-1"}, "--output"},
        {{"frobnicate"}, "unknown archive command"},
        {{"list", "--job"}, "needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.says);
        ExpectOneLineFailure(Archive(c.args), c.says);
    }
    EXPECT_EQ(Archive({"list"}).out, before);
    EXPECT_EQ(Archive({"rates", "V-1"}).out, rates);
    // Listing an archive that does not exist must fail, not create an empty one.
    ExpectOneLineFailure(Archive({"list"}, folder_ / "none.sqlite"), "no SQLite archive");
    ExpectOneLineFailure(Archive({"list"}, "postgresql://nowhere/db"), "PostgreSQL");
    // The CSV file exists and can be read but is no database, which needs a different message from
    // a missing file.
    ExpectOneLineFailure(Archive({"list"}, bad), "not an archive");
}

TEST_F(ArchiveEndToEnd, HelpDescribesEveryArchiveCommand) {
    const ProgramResult help = RunProgram(ToolPath("velta-cli"), {"--help"});
    // Besides the commands, the general help must mention the environment variable, the PostgreSQL
    // address form and two of the options.
    for (const char* command : {"locations", "add", "list", "rates", "export", "import", "survey",
                                "VELTA_ARCHIVE", "postgresql://", "--max-interval", "--replace"}) {
        EXPECT_THAT(help.out, HasSubstr(command));
    }
    const ProgramResult archiveHelp = RunProgram(ToolPath("velta-cli"), {"archive", "--help"});
    EXPECT_EQ(archiveHelp.exitCode, 0);
    EXPECT_THAT(archiveHelp.out, HasSubstr("velta-cli archive [--archive URL] survey ID"));
}

}  // namespace

// Adding data files, importing and exporting, and the rates table, on every database: the
// round trips must give back exactly what went in, and a refusal must leave the archive as it
// was.
#include <gmock/gmock.h>
#include <unistd.h>

#include <fstream>

#include "acquisition/DataFile.h"
#include "acquisition/TextEncoding.h"
#include "archive/AddSurvey.h"
#include "archive/Csv.h"
#include "archive/ExportMeasurements.h"
#include "archive/ImportMeasurements.h"
#include "archive/MeasurementsCsv.h"
#include "archive/OpenArchive.h"
#include "archive/RatesTable.h"
#include "archive/SurveyDataFile.h"
#include "archive/tests/ArchiveContract.h"

namespace archive::testing {
namespace {

using ::testing::HasSubstr;

// Commits a job of three locations in slots (file, row) 1/1, 1/2 and 2/50. The tests below count
// on TML-1 and TML-2 having a t-min of 9 and TML-3 one of 15.
void DefineVessel(Archive& archive) {
    Transaction transaction(archive);
    archive.PutJob({"V-101",
                    Units::Millimetres,
                    {{"TML-1", {1, 1}, 12, 9, ""},
                     {"TML-2", {1, 2}, 12, 9, ""},
                     {"TML-3", {2, 50}, 20, 15, "nozzle"}}});
    transaction.Commit();
}

// The bytes of a data file of `job` by "Operator" with the given texts; "(CLR)" elsewhere.
std::string DataFileBytes(std::initializer_list<std::pair<Slot, const wchar_t*>> texts,
                          const std::wstring& job = L"V-101") {
    ReadingFile contents;
    // Slots count from 1 and the arrays from 0: slot 2/50 goes to readings[1][49].
    for (const auto& [slot, text] : texts) contents.readings[slot.file - 1][slot.row - 1] = text;
    contents.header = {job, L"May 2024", L"Operator", {L"c1", L"", L"c3", L""}};
    return FormatDataFile(contents);
}

// Leaves the request's job unset, so the job comes from the file's header. A malformed date throws
// from value() before the archive is touched.
AddOutcome Add(Archive& archive, const std::string& path, const char* date, bool replace = false) {
    AddRequest request;
    request.dataFile = path;
    request.date = ParseIsoDate(date).value();
    request.replace = replace;
    return AddSurvey(archive, request);
}

std::string Rates(Archive& archive) {
    return FormatRatesCsv(ComputeRatesTable(archive, "V-101", 10));
}

// Runs an action that must throw and returns the message. If nothing is thrown, the test is marked
// failed and the empty text makes the caller's substring check fail too.
std::string RefusalOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    ADD_FAILURE() << "not refused";
    return {};
}

// Of the six texts only three are numbers, so "(CLR)", "junk" and the empty text are not counted.
// Slot 5/9 holds a number but belongs to no location, which is why there are three readings at
// only two locations.
TEST_P(ArchiveContract, AddStoresTheFileAndGivesItBackByteForByte) {
    DefineVessel(*archive_);
    const std::string path = WriteFile("a.dat", DataFileBytes({{{1, 1}, L"11.50"},
                                                               {{1, 2}, L"(CLR)"},
                                                               {{2, 50}, L"19.0"},
                                                               {{5, 9}, L"3.1"},
                                                               {{4, 4}, L"junk"},
                                                               {{3, 3}, L""}}));
    const AddOutcome outcome = Add(*archive_, path, "2024-05-02");
    EXPECT_EQ(outcome.readings, 3);   // 11.50, 19.0, 3.1
    EXPECT_EQ(outcome.locations, 2);  // TML-1, TML-3
    // Reading through a new connection shows what was committed, not what the first connection may
    // still hold.
    const auto survey = Open()->LoadSurvey(outcome.id);
    ASSERT_TRUE(survey);
    EXPECT_EQ(survey->job, "V-101");
    EXPECT_EQ(survey->operatorName, "Operator");
    EXPECT_EQ(survey->exactFile, std::nullopt);  // the program writes it this way anyway
    std::ifstream in(path, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), {});
    // With no exact file stored, these bytes have to be rebuilt from the survey's header and
    // texts, the uncounted ones included.
    EXPECT_EQ(DataFileOfSurvey(*survey), original);
}

TEST_P(ArchiveContract, AFileInAnOlderByteLayoutComesBackExactly) {
    DefineVessel(*archive_);
    // A byte-per-character operator (0xE9 alone is no UTF-8), as older versions wrote.
    std::string bytes = DataFileBytes({{{1, 1}, L"11.4"}});
    // Replaces the 8 bytes of "Operator" with 4, so the file also gets shorter. Writing the file
    // anew from its texts would not be certain to give these bytes, so the comparison below covers
    // the whole file.
    bytes.replace(bytes.find("Operator"), 8, "Ren\xE9");
    const std::string path = WriteFile("old.dat", bytes);
    const AddOutcome outcome = Add(*archive_, path, "2001-01-01");
    const auto survey = Open()->LoadSurvey(outcome.id);
    ASSERT_TRUE(survey);
    EXPECT_EQ(DataFileOfSurvey(*survey), bytes);
}

// Each attempt is meant to fail for one reason only: apart from the first, which repeats a stored
// date, they use dates that are still free. The listing taken before them must equal the one read
// at the end through a new connection.
TEST_P(ArchiveContract, RefusalsOfAddLeaveTheArchiveAsItWas) {
    DefineVessel(*archive_);
    const std::string path = WriteFile("a.dat", DataFileBytes({{{1, 1}, L"11.5"}}));
    Add(*archive_, path, "2024-05-02");
    const auto before = archive_->ListSurveys(std::nullopt);

    EXPECT_THAT(RefusalOf([&] { Add(*archive_, path, "2024-05-02"); }), HasSubstr("--replace"));
    EXPECT_THAT(RefusalOf([&] {
                    // The header names a job the archive does not have; the message must give the
                    // command that would define it, with the job name quoted.
                    Add(*archive_, WriteFile("b.dat", DataFileBytes({}, L"P-9")), "2024-05-03");
                }),
                HasSubstr("velta-cli archive locations \"P-9\""));
    EXPECT_THAT(RefusalOf([&] {
                    // An empty job in the header leaves nothing to file the survey under, so the
                    // message points to the option that names one.
                    Add(*archive_, WriteFile("c.dat", DataFileBytes({}, L"")), "2024-05-03");
                }),
                HasSubstr("--job"));
    EXPECT_THAT(RefusalOf([&] {
                    // The job is kept in millimetres, and a request that states inches is refused
                    // instead of being converted.
                    AddRequest request{
                        path,         std::nullopt,  ParseIsoDate("2024-06-01").value(),
                        std::nullopt, Units::Inches, false};
                    AddSurvey(*archive_, request);
                }),
                HasSubstr("kept in mm"));
    // Only the first 3000 bytes are kept, so reading the file must fail before its job or date
    // matters.
    const std::string cut = WriteFile("cut.dat", FormatDataFile({}).substr(0, 3000));
    EXPECT_THAT(RefusalOf([&] { Add(*archive_, cut, "2024-06-02"); }), HasSubstr("ends early"));
    EXPECT_EQ(Open()->ListSurveys(std::nullopt), before);
}

// The first survey has two readings and the second one. A single survey with the second id and one
// reading shows that the old one was removed whole and not merged with the new.
TEST_P(ArchiveContract, ReplaceSwapsTheSurveyOfThatDate) {
    DefineVessel(*archive_);
    Add(*archive_, WriteFile("a.dat", DataFileBytes({{{1, 1}, L"11.5"}, {{1, 2}, L"11.0"}})),
        "2024-05-02");
    const AddOutcome second =
        Add(*archive_, WriteFile("b.dat", DataFileBytes({{{1, 1}, L"11.4"}})), "2024-05-02", true);
    const auto surveys = Open()->ListSurveys(std::nullopt);
    ASSERT_EQ(surveys.size(), 1u);
    EXPECT_EQ(surveys[0].id, second.id);
    EXPECT_EQ(surveys[0].readings, 1);
}

TEST_P(ArchiveContract, ClearedReadingInTheMiddleIsSkippedByTheRates) {
    DefineVessel(*archive_);
    Add(*archive_, WriteFile("a.dat", DataFileBytes({{{1, 1}, L"12.0"}, {{2, 50}, L"19.0"}})),
        "2016-01-01");
    // Neither "(CLR)" nor "0.0" is a measurement, so for both locations the survey of 2018 must
    // not become the previous reading.
    Add(*archive_, WriteFile("b.dat", DataFileBytes({{{1, 1}, L"(CLR)"}, {{2, 50}, L"0.0"}})),
        "2018-01-01");
    Add(*archive_, WriteFile("c.dat", DataFileBytes({{{1, 1}, L"11.0"}, {{2, 50}, L"18.0"}})),
        "2020-01-01");
    // TML-1 goes from 12.0 to 11.0 in the four years 2016 to 2020, a rate of 0.25 a year. The 2.0
    // left above its t-min of 9 lasts 8.00 years, and the date given is half of that, four years,
    // after the last reading. TML-3 has 18.0 - 15 = 3.0 left, so 12.00 years and a date six years
    // on. TML-2 was never measured but keeps its row, with empty cells.
    EXPECT_EQ(Rates(*archive_),
              std::string(kRatesHeader) +
                  "\n"
                  "TML-1,2016-01-01,12.0,2016-01-01,12.0,2020-01-01,11.0,0.2500,0.2500,8.00,"
                  "2024-01-01,\n"
                  "TML-2,,,,,,,,,,,\n"
                  "TML-3,2016-01-01,19.0,2016-01-01,19.0,2020-01-01,18.0,0.2500,0.2500,12.00,"
                  "2026-01-01,\n");
}

TEST_P(ArchiveContract, ExportThenImportIntoAnEmptyArchiveGivesTheSameRates) {
    DefineVessel(*archive_);
    Add(*archive_,
        WriteFile("a.dat",
                  DataFileBytes({{{1, 1}, L"12.0"}, {{1, 2}, L"11.8"}, {{2, 50}, L"19.5"}})),
        "2015-03-01");
    Add(*archive_, WriteFile("b.dat", DataFileBytes({{{1, 1}, L"11.7"}, {{2, 50}, L"19.4"}})),
        "2019-08-15");
    // The leading space in " 11.65" is part of the stored text and has to survive the export and
    // import as well.
    Add(*archive_, WriteFile("c.dat", DataFileBytes({{{1, 1}, L" 11.65"}, {{1, 2}, L"11.9"}})),
        "2020-01-10");
    const std::string rates = Rates(*archive_);
    const std::string exported = ExportMeasurements(*archive_, "V-101");

    // Declared before the archive opened on it, so the connection is closed before the scratch
    // archive is removed.
    const std::unique_ptr<ScratchArchive> other = GetParam().makeScratch();
    const auto empty = OpenArchive(other->Url(), OpenMode::CreateIfMissing);
    const ImportOutcome outcome = ImportMeasurements(*empty, exported);
    EXPECT_EQ(outcome.jobs, 1);
    EXPECT_EQ(outcome.surveys, 3);
    // The three files hold 3 + 2 + 2 measurements.
    EXPECT_EQ(outcome.measurements, 7);
    EXPECT_EQ(FormatRatesCsv(ComputeRatesTable(*empty, "V-101", 10)), rates);
    EXPECT_EQ(ExportMeasurements(*empty, "V-101"), exported);
}

// The first row matches TML-1 as the archive has it, so it adds only a measurement; TML-9 is the
// one new location. The CSV rows have no description: TML-3 keeps "nozzle" and TML-9 gets an empty
// one.
TEST_P(ArchiveContract, ImportAddsNewLocationsToAKnownJobAndKeepsItsOwn) {
    DefineVessel(*archive_);
    const ImportOutcome outcome =
        ImportMeasurements(*archive_, std::string(kMeasurementsHeader) +
                                          "\nV-101,TML-1,1,1,12,9,mm,2020-01-01,11.5,op\n"
                                          "V-101,TML-9,5,100,8,6,mm,2020-01-01,7.5,op\n");
    EXPECT_EQ(outcome.jobs, 0);
    EXPECT_EQ(outcome.locations, 1);
    const auto job = Open()->FindJob("V-101");
    ASSERT_TRUE(job);
    ASSERT_EQ(job->locations.size(), 4u);
    EXPECT_EQ(job->locations[2].description, "nozzle");
    EXPECT_EQ(job->locations[3], (Location{"TML-9", {5, 100}, 8, 6, ""}));
}

struct ImportRefusal {
    const char* name;
    const char* lastRow;
    int line;
    int column;
    const char* says;
};

// Each file starts with two good rows (a new job and a known one); the third row is refused.
const ImportRefusal kImportRefusals[] = {
    {"OtherSlotThanTheArchive", "V-101,TML-1,1,3,12,9,mm,2021-01-01,11,op", 4, 2,
     "is file 1 row 1"},
    {"OtherTminThanAnEarlierRow", "NEW,N-1,1,1,12,8,mm,2021-01-01,11,op", 4, 2, "t-min 9"},
    {"SlotOfAnotherLocation", "V-101,TML-X,1,2,12,9,mm,2021-01-01,11,op", 4, 4,
     "already the slot of TML-2"},
    {"OtherUnits", "V-101,TML-2,1,2,12,9,in,2021-01-01,11,op", 4, 7, "kept in mm"},
    {"MeasuredTwiceOnOneDate", "NEW,N-1,1,1,12,9,mm,2021-01-01,10,op", 4, 2, "measured twice"},
    {"SurveyAlreadyStored", "V-101,TML-1,1,1,12,9,mm,2019-01-01,11,op", 4, 8, "already has survey"},
};

TEST_P(ArchiveContract, RefusedImportNamesTheRowAndStoresNothing) {
    DefineVessel(*archive_);
    Add(*archive_, WriteFile("a.dat", DataFileBytes({{{1, 1}, L"12.0"}})), "2019-01-01");
    const std::string before = ExportMeasurements(*archive_, "V-101");
    // Some rows break two rules at once, and the expected message fixes which is reported. The row
    // with t-min 8 also repeats N-1 on the same date, yet the t-min must be named; the row in
    // inches also repeats TML-2, yet the units must be.
    for (const ImportRefusal& refusal : kImportRefusals) {
        SCOPED_TRACE(refusal.name);
        const std::string csv = std::string(kMeasurementsHeader) +
                                "\nNEW,N-1,1,1,12,9,mm,2021-01-01,11,op\n"
                                "V-101,TML-2,1,2,12,9,mm,2021-01-01,11,op\n" +
                                refusal.lastRow + "\n";
        try {
            ImportMeasurements(*archive_, csv);
            // Does not leave the test, so the remaining refusals are still tried.
            ADD_FAILURE() << "imported";
        } catch (const CsvError& error) {
            EXPECT_EQ(error.line(), refusal.line) << error.what();
            EXPECT_EQ(error.column(), refusal.column) << error.what();
            EXPECT_THAT(error.what(), HasSubstr(refusal.says));
        }
        // The good rows before the refused one must be gone too, or the next case would meet the
        // job NEW already stored.
        const auto reopened = Open();
        EXPECT_EQ(reopened->FindJob("NEW"), std::nullopt);
        EXPECT_EQ(ExportMeasurements(*reopened, "V-101"), before);
    }
}

}  // namespace
}  // namespace archive::testing

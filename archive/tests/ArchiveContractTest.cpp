// What every archive database must do the same way: storing and giving back jobs and surveys,
// transactions that leave all or nothing, and refusing a newer schema untouched.
#include <gmock/gmock.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "archive/OpenArchive.h"
#include "archive/tests/ArchiveContract.h"

namespace archive::testing {

// Gives each test its own folder, named by process and test, and clears what an earlier run may
// have left there. GoogleTest puts a slash in the names of parameterized tests, so the path can
// have several new levels and needs create_directories. The scratch archive must exist before
// Open, which asks it for the URL.
void ArchiveContract::SetUp() {
    folder_ = std::filesystem::temp_directory_path() /
              ("velta-files-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    scratch_ = GetParam().makeScratch();
    archive_ = Open();
}

// Closes the connection before the scratch archive behind it is removed.
void ArchiveContract::TearDown() {
    archive_.reset();
    scratch_.reset();
    std::filesystem::remove_all(folder_);
}

std::string ArchiveContract::WriteFile(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path path = folder_ / name;
    // The temporary stream closes at the end of this statement, so the file is written out before
    // its path is returned. Binary mode keeps line ends as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
}

// Each call makes a separate connection, which lets a test check what was really committed. On an
// empty or older archive, opening also prepares the schema.
std::unique_ptr<Archive> ArchiveContract::Open() const {
    return OpenArchive(scratch_->Url(), OpenMode::CreateIfMissing);
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

Date On(const char* iso) { return ParseIsoDate(iso).value(); }

// The descriptions hold a comma, double quotes and a non-ASCII letter, so a job that compares
// equal after loading shows that its texts are stored unchanged.
Job VesselJob() {
    return {"V-101",
            Units::Millimetres,
            {{"TML-001", {1, 1}, 12.0, 9.5, "shell, north"},
             {"TML-002", {1, 2}, 12.0, 9.5, ""},
             {"TML-010", {3, 100}, 20.0, 15.25, "nozzle \"N2\", ü"}}};
}

// Builds a survey without an id or an exact file. The map puts the readings in slot order with one
// text per slot, which matters where a loaded survey is compared as a whole. MeasurementOf sets
// each reading's value from its text, so texts that are no measurement are still stored.
Survey SurveyOf(const std::string& job, const char* date, std::map<Slot, std::string> texts) {
    Survey survey;
    survey.job = job;
    survey.date = On(date);
    survey.operatorName = "A. Inspector";
    survey.header = {job, date, "A. Inspector", {"c1", "", "c3", "ü"}};
    for (const auto& [slot, text] : texts) {
        survey.readings.push_back({slot, text, MeasurementOf(text)});
    }
    return survey;
}

void Define(Archive& archive, const Job& job) {
    Transaction transaction(archive);
    archive.PutJob(job);
    transaction.Commit();
}

// Commits the survey in a transaction of its own. If the insert throws, Commit is not reached and
// nothing is stored.
SurveyId Store(Archive& archive, const Survey& survey) {
    Transaction transaction(archive);
    const SurveyId id = archive.InsertSurvey(survey);
    transaction.Commit();
    return id;
}

// Gives one line for each measurement, such as "TML-001 2020-01-01 11.0", in the order the archive
// visits them, so that tests can check the order and the content together.
std::vector<std::string> Measurements(Archive& archive, const std::string& job) {
    std::vector<std::string> seen;
    archive.ForEachMeasurement(job, [&](const LocationMeasurement& m) {
        seen.push_back(m.location + " " + FormatIsoDate(m.date) + " " + m.text);
    });
    return seen;
}

TEST_P(ArchiveContract, JobComesBackWithItsLocationsAndReplacingThemKeepsSurveys) {
    Define(*archive_, VesselJob());
    EXPECT_EQ(Open()->FindJob("V-101"), VesselJob());
    EXPECT_EQ(archive_->FindJob("V-102"), std::nullopt);

    Store(*archive_, SurveyOf("V-101", "2020-01-01", {{{1, 1}, "11.0"}}));
    Job inches{"V-101", Units::Inches, {{"TML-009", {1, 1}, 0.5, 0.3, ""}}};
    Define(*archive_, inches);
    EXPECT_EQ(archive_->FindJob("V-101"), inches);
    // Readings belong to slots, not to location names: the 11.0 stored in slot 1/1 under TML-001
    // is now found under TML-009, which took over that slot.
    EXPECT_THAT(Measurements(*archive_, "V-101"), ElementsAre("TML-009 2020-01-01 11.0"));
    Define(*archive_, {"A-1", Units::Millimetres, {}});
    // A-1 was defined last but comes first, as the names are sorted.
    EXPECT_THAT(archive_->JobNames(), ElementsAre("A-1", "V-101"));
}

TEST_P(ArchiveContract, SurveyComesBackWithEveryTextAndTheExactFile) {
    Define(*archive_, VesselJob());
    Survey survey = SurveyOf("V-101", "2021-06-30",
                             {{{1, 1}, "11.20"}, {{1, 2}, ""}, {{2, 5}, "junk"}, {{5, 100}, "0"}});
    // The length is given because the bytes include a zero, at which a plain C string would end
    // after "FI".
    survey.exactFile = std::string("FI\0\xff\r\n", 6);
    const SurveyId id = Store(*archive_, survey);

    std::optional<Survey> loaded = Open()->LoadSurvey(id);
    ASSERT_TRUE(loaded);
    // The id is given out on storing, so the expected survey needs it before the two are compared.
    survey.id = id;
    EXPECT_EQ(*loaded, survey);
    EXPECT_EQ(archive_->FindSurvey("V-101", On("2021-06-30")), id);
    EXPECT_EQ(archive_->FindSurvey("V-101", On("2021-07-01")), std::nullopt);
    EXPECT_EQ(archive_->LoadSurvey(id + 1000), std::nullopt);
}

TEST_P(ArchiveContract, ListsSurveysByJobAndDateCountingOnlyMeasurements) {
    Define(*archive_, VesselJob());
    Define(*archive_, {"P-7", Units::Inches, {{"CML-1", {1, 1}, 0.5, 0.3, ""}}});
    const SurveyId late = Store(*archive_, SurveyOf("V-101", "2022-01-01", {{{1, 1}, "11"}}));
    const SurveyId early =
        Store(*archive_,
              SurveyOf("V-101", "2020-01-01", {{{1, 1}, "12"}, {{1, 2}, "(CLR)x"}, {{4, 4}, "3"}}));
    const SurveyId pipe = Store(*archive_, SurveyOf("P-7", "2021-01-01", {{{1, 1}, "0.45"}}));

    const std::vector<SurveySummary> all = archive_->ListSurveys(std::nullopt);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (SurveySummary{pipe, "P-7", On("2021-01-01"), "A. Inspector", 1}));
    // Counts "12" and "3" but not "(CLR)x". Slot 4/4 has no location in this job, yet its number
    // counts here, unlike in ForEachMeasurement.
    EXPECT_EQ(all[1], (SurveySummary{early, "V-101", On("2020-01-01"), "A. Inspector", 2}));
    EXPECT_EQ(all[2].id, late);
    EXPECT_EQ(archive_->ListSurveys(std::string("P-7")).size(), 1u);
    EXPECT_TRUE(archive_->ListSurveys(std::string("nope")).empty());
}

// The later survey is stored first, so the expected order cannot come from the order of storing.
// "(CLR)" is dropped as no measurement, and the 7 in slot 2/2 because no location has that slot.
TEST_P(ArchiveContract, MeasurementsComeByLocationThenDateAndOnlyAtLocationSlots) {
    Define(*archive_, VesselJob());
    Store(*archive_,
          SurveyOf("V-101", "2022-03-01",
                   {{{1, 1}, "10.5"}, {{1, 2}, "(CLR)"}, {{3, 100}, "19"}, {{2, 2}, "7"}}));
    Store(*archive_, SurveyOf("V-101", "2019-03-01", {{{1, 1}, "11.5"}, {{1, 2}, "11.9"}}));
    EXPECT_THAT(Measurements(*archive_, "V-101"),
                ElementsAre("TML-001 2019-03-01 11.5", "TML-001 2022-03-01 10.5",
                            "TML-002 2019-03-01 11.9", "TML-010 2022-03-01 19"));
}

TEST_P(ArchiveContract, DeletingASurveyOrAJobTakesEverythingUnderIt) {
    Define(*archive_, VesselJob());
    const SurveyId first = Store(*archive_, SurveyOf("V-101", "2020-01-01", {{{1, 1}, "11"}}));
    Store(*archive_, SurveyOf("V-101", "2021-01-01", {{{1, 1}, "10"}}));
    {
        Transaction transaction(*archive_);
        archive_->DeleteSurvey(first);
        transaction.Commit();
    }
    EXPECT_THAT(Measurements(*archive_, "V-101"), ElementsAre("TML-001 2021-01-01 10"));
    {
        Transaction transaction(*archive_);
        // Deleting an unknown survey throws but must leave the transaction usable, since the job
        // is deleted and committed in it next.
        EXPECT_THROW(archive_->DeleteSurvey(first), ArchiveError);
        archive_->DeleteJob("V-101");
        transaction.Commit();
    }
    EXPECT_EQ(archive_->FindJob("V-101"), std::nullopt);
    EXPECT_TRUE(archive_->ListSurveys(std::nullopt).empty());
    // A job of the same name starts empty: no orphaned surveys come back.
    Define(*archive_, VesselJob());
    EXPECT_TRUE(Measurements(*archive_, "V-101").empty());
}

// Leaving the block without Commit must undo both steps: the job gets its units and locations
// back, and the survey is not there. New connections do the checking.
TEST_P(ArchiveContract, UncommittedWorkLeavesNothing) {
    Define(*archive_, VesselJob());
    {
        Transaction transaction(*archive_);
        archive_->PutJob({"V-101", Units::Inches, {}});
        archive_->InsertSurvey(SurveyOf("V-101", "2020-01-01", {{{1, 1}, "11"}}));
    }
    EXPECT_EQ(Open()->FindJob("V-101"), VesselJob());
    EXPECT_TRUE(Open()->ListSurveys(std::nullopt).empty());
}

// Calls InsertSurvey directly, so the refusal has to come from the archive itself and not from a
// check made by AddSurvey.
TEST_P(ArchiveContract, ASecondSurveyOnTheSameDateIsRefusedByTheDatabase) {
    Define(*archive_, VesselJob());
    Store(*archive_, SurveyOf("V-101", "2020-01-01", {{{1, 1}, "11"}}));
    Transaction transaction(*archive_);
    EXPECT_THROW(archive_->InsertSurvey(SurveyOf("V-101", "2020-01-01", {{{1, 1}, "12"}})),
                 ArchiveError);
}

TEST_P(ArchiveContract, ASurveyOfAnUnknownJobIsRefused) {
    Transaction transaction(*archive_);
    try {
        archive_->InsertSurvey(SurveyOf("X", "2020-01-01", {}));
        FAIL() << "stored a survey of a job that does not exist";
    } catch (const ArchiveError& error) {
        // The kind lets a caller tell a missing job from other failures, and the message has to
        // name the job.
        EXPECT_EQ(error.kind(), ArchiveError::Kind::NotFound);
        EXPECT_THAT(error.what(), HasSubstr("\"X\""));
    }
}

TEST_P(ArchiveContract, ANewerSchemaIsRefusedAndLeftUntouched) {
    Define(*archive_, VesselJob());
    // The test's own connection is closed first, so that the version is changed with no connection
    // of this test open.
    archive_.reset();
    scratch().StampSchemaVersion(kSchemaVersion + 1);
    try {
        Open();
        FAIL() << "opened an archive of a newer schema";
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.kind(), ArchiveError::Kind::NewerSchema);
        EXPECT_THAT(error.what(), HasSubstr("newer velta-cli"));
    }
    // Still the newer version: opening did not migrate or rewrite it.
    EXPECT_THROW(Open(), ArchiveError);
}

// Five surveys that every listing order puts in a different sequence; ties in date, operator
// and readings are broken by id.
class SurveyListingContract {
  public:
    explicit SurveyListingContract(Archive& archive) {
        // The jobs come first, because a survey of an unknown job is refused.
        for (const char* job : {"V-101", "P-7", "Tank_2"}) {
            Define(archive, {job, Units::Millimetres, {}});
        }
        // A braced list is evaluated from left to right, so the surveys are stored in this order
        // and survey 1 gets the lowest id. The expected orders rely on this wherever ties are
        // broken by id.
        ids = {
            Add(archive, "V-101", "2021-05-01", "Zoe", {"11", "12", "13"}),
            Add(archive, "P-7", "2023-01-01", "amy \"the eye\"", {"4"}),
            Add(archive, "V-101", "2019-02-03", "Bob 100%", {"(CLR)x", "0"}),
            Add(archive, "Tank_2", "2020-07-07", "O'Hara", {"1", "2"}),
            Add(archive, "P-7", "2020-07-07", "Zoe", {"5", "", "6"}),
        };
    }

    // The ids of the surveys numbered 1 … 5 above.
    std::vector<SurveyId> Ids(std::initializer_list<int> numbers) const {
        std::vector<SurveyId> wanted;
        // Numbers count from 1, so survey 1 is ids[0].
        for (int number : numbers) wanted.push_back(ids[static_cast<std::size_t>(number - 1)]);
        return wanted;
    }

  private:
    // Puts the texts into file 1 from row 1 on: "5", "", "6" fill rows 1 to 3, and the empty one
    // is stored but not counted.
    static SurveyId Add(Archive& archive, const std::string& job, const char* date,
                        const std::string& operatorName, std::vector<std::string> texts) {
        std::map<Slot, std::string> slots;
        for (int row = 1; const std::string& text : texts) slots[{1, row++}] = text;
        Survey survey = SurveyOf(job, date, slots);
        survey.operatorName = operatorName;
        return Store(archive, survey);
    }

    std::vector<SurveyId> ids;
};

std::vector<SurveyId> IdsOf(const std::vector<SurveySummary>& surveys) {
    std::vector<SurveyId> ids;
    for (const SurveySummary& survey : surveys) ids.push_back(survey.id);
    return ids;
}

// Every survey of the listing, read two at a time as a scrolling list reads them.
std::vector<SurveyId> ReadInPages(Archive& archive, const SurveyListing& listing) {
    std::vector<SurveySummary> surveys;
    for (;;) {
        // The last survey read so far marks where the next page starts; on the first round there
        // is none. The whole summary is passed because the place depends on the sorted column as
        // well as the id.
        const std::optional<SurveySummary> after =
            surveys.empty() ? std::nullopt : std::optional(surveys.back());
        const std::vector<SurveySummary> page = archive.ListSurveyPage(listing, after, 2);
        EXPECT_LE(page.size(), 2u);
        surveys.insert(surveys.end(), page.begin(), page.end());
        // A page that is not full is the last one. Five surveys come as 2, 2 and 1; four would
        // need a third, empty page to end the loop.
        if (page.size() < 2) return IdsOf(surveys);
    }
}

TEST_P(ArchiveContract, SurveyPagesFollowTheOrderOfEveryColumnBothWays) {
    const SurveyListingContract surveys(*archive_);
    struct Case {
        SurveyColumn column;
        std::initializer_list<int> ascending;
    };
    // The measurement counts of surveys 1 to 5 are 3, 1, 0, 2 and 2, so by readings the order is
    // 3, 2, then 4 before 5 by id, then 1. By job, P-7 comes before Tank_2 and V-101, and within
    // P-7 the survey of 2020 before that of 2023.
    const Case cases[] = {
        {SurveyColumn::Id, {1, 2, 3, 4, 5}},
        {SurveyColumn::Job, {5, 2, 4, 3, 1}},       // by job, then date
        {SurveyColumn::Date, {3, 4, 5, 1, 2}},      // the same date by id
        {SurveyColumn::Operator, {3, 4, 1, 5, 2}},  // by bytes: capitals first
        {SurveyColumn::Readings, {3, 2, 4, 5, 1}},  // measurements only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.column));
        std::vector<SurveyId> ascending = surveys.Ids(c.ascending);
        EXPECT_EQ(ReadInPages(*archive_, {"", c.column, false}), ascending);
        // Descending must be the exact reverse, so ties are turned round as well: the higher id
        // comes first.
        EXPECT_EQ(ReadInPages(*archive_, {"", c.column, true}),
                  std::vector<SurveyId>(ascending.rbegin(), ascending.rend()));
    }
}

TEST_P(ArchiveContract, SurveyPagesCarryTheSummaryWithItsMeasurementCount) {
    const SurveyListingContract surveys(*archive_);
    const SurveyListing byId{"", SurveyColumn::Id, false};
    const std::vector<SurveySummary> first = archive_->ListSurveyPage(byId, std::nullopt, 1);
    ASSERT_EQ(first.size(), 1u);
    const std::vector<SurveySummary> page = archive_->ListSurveyPage(byId, first[0], 2);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0],
              (SurveySummary{surveys.Ids({2})[0], "P-7", On("2023-01-01"), "amy \"the eye\"", 1}));
    // Survey 3 holds "(CLR)x" and "0", and neither is a measurement.
    EXPECT_EQ(page[1].readings, 0);
    const SurveySummary last = archive_->ListSurveyPage(byId, page[1], 10).back();
    // Nothing follows the last survey, so the page is empty and no error.
    EXPECT_TRUE(archive_->ListSurveyPage(byId, last, 10).empty());
    // A page follows the survey it is given even when that survey was deleted meanwhile.
    {
        Transaction transaction(*archive_);
        archive_->DeleteSurvey(page[0].id);
        transaction.Commit();
    }
    EXPECT_EQ(IdsOf(archive_->ListSurveyPage(byId, page[0], 10)), surveys.Ids({3, 4, 5}));
}

TEST_P(ArchiveContract, TheFilterMatchesJobOperatorOrDateLiterally) {
    const SurveyListingContract surveys(*archive_);
    struct Case {
        const char* filter;
        std::initializer_list<int> matching;
    };
    // The "1" case shows that the three fields are searched at any position: survey 1 matches by
    // V-101, survey 2 by its date and survey 3 by its job. In "zoe " the trailing space counts, so
    // nothing matches.
    const Case cases[] = {
        {"", {1, 2, 3, 4, 5}},
        {"p-7", {2, 5}},      // job, either case
        {"ZOE", {1, 5}},      // operator
        {"2020-07", {4, 5}},  // date
        {"1", {1, 2, 3}},     // anywhere: V-101, 2023-01-01, 100%
        {"%", {3}},           // not a wildcard
        {"_", {4}},           // not a wildcard
        {"O'H", {4}},         // quotes are plain characters
        {"\"the", {2}},
        {"' OR '1'='1", {}},
        {"zoe ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::vector<SurveyId> expected = surveys.Ids(c.matching);
        // The count and the pages must agree on the same filter, even when it matches nothing.
        EXPECT_EQ(archive_->CountSurveys(c.filter), static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(ReadInPages(*archive_, {c.filter, SurveyColumn::Id, false}), expected);
    }
    // Filter and descending order together: V-101 (survey 1) comes before P-7 (survey 5).
    EXPECT_EQ(ReadInPages(*archive_, {"zoe", SurveyColumn::Job, true}), surveys.Ids({1, 5}));
}

// Closes the archive, turns it back to schema version 1 and opens it again, which migrates it.
// Sorting by readings then gives the same order as on a new archive only if the migration counted
// the measurements of the surveys already stored.
TEST_P(ArchiveContract, AnOlderArchiveIsMigratedWithTheReadingsOfItsSurveysCounted) {
    const SurveyListingContract surveys(*archive_);
    archive_.reset();
    scratch().RevertToFirstSchema();
    archive_ = Open();
    EXPECT_EQ(ReadInPages(*archive_, {"", SurveyColumn::Readings, false}),
              surveys.Ids({3, 2, 4, 5, 1}));
    EXPECT_EQ(
        archive_->ListSurveyPage({"", SurveyColumn::Id, false}, std::nullopt, 1).at(0).readings, 3);
    // Surveys stored after the migration are counted too.
    Store(*archive_, SurveyOf("Tank_2", "2024-01-01", {{{1, 1}, "9"}}));
    // The filter "2024" matches only the survey just stored, whose date is the one in that year.
    EXPECT_EQ(
        archive_->ListSurveyPage({"2024", SurveyColumn::Id, false}, std::nullopt, 1).at(0).readings,
        1);
}

}  // namespace
}  // namespace archive::testing

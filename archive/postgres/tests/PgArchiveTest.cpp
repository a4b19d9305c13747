// What only a server shared over the network can do to the archive: several inspectors'
// programs writing at once, and the server going away in the middle of a change.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/OpenArchive.h"
#include "archive/postgres/tests/PgTestServer.h"

namespace archive::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Kind = ArchiveError::Kind;

Job PipeJob(const std::string& name) {
    Job job{name, Units::Millimetres, {}};
    for (int row = 1; row <= kGaugeRows; ++row) {
        job.locations.push_back({"CML-" + std::to_string(1000 + row), {1, row}, 8.0, 5.0, ""});
    }
    return job;
}

Survey FullSurvey(const std::string& job, Date date) {
    Survey survey;
    survey.job = job;
    survey.date = date;
    survey.operatorName = "writer";
    survey.header = {job, FormatIsoDate(date), "writer", {"", "", "", ""}};
    for (int file = 1; file <= kGaugeFiles; ++file) {
        for (int row = 1; row <= kGaugeRows; ++row) {
            const std::string text = std::to_string(7.0 - row / 100.0).substr(0, 4);
            survey.readings.push_back({{file, row}, text, MeasurementOf(text)});
        }
    }
    return survey;
}

void Define(Archive& archive, const Job& job) {
    Transaction transaction(archive);
    archive.PutJob(job);
    transaction.Commit();
}

std::string RoundJob(int round) { return "P-" + std::to_string(round); }

// Each round, every writer stores a survey of the same job, creating the job when it finds
// none, as `import` does, and looking for a survey on its date first, as `add` does. Exits 0
// when every survey was stored.
[[noreturn]] void RunWriter(const std::string& url, int index, int rounds, int startPipe) {
    char go = 0;
    const bool started = read(startPipe, &go, 1) == 0;  // the parent closes the pipe: start
    int status = started ? 0 : 3;
    try {
        std::unique_ptr<Archive> archive = OpenArchive(url, OpenMode::CreateIfMissing);
        for (int round = 0; round < rounds; ++round) {
            const Date date{18000 + index};
            Transaction transaction(*archive);
            if (!archive->FindJob(RoundJob(round))) archive->PutJob(PipeJob(RoundJob(round)));
            if (archive->FindSurvey(RoundJob(round), date)) status = 4;
            archive->InsertSurvey(FullSurvey(RoundJob(round), date));
            transaction.Commit();
        }
    } catch (const std::exception& error) {
        fprintf(stderr, "writer %d: %s\n", index, error.what());
        status = 2;
    }
    _exit(status);
}

TEST(PgArchiveTest, FourWriterProcessesAtOnceAllSucceedAndNothingIsLost) {
    ScratchDatabase database;
    OpenArchive(database.url(), OpenMode::CreateIfMissing);
    constexpr int kWriters = 4;
    constexpr int kRounds = 20;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> writers;
    for (int index = 0; index < kWriters; ++index) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(start[1]);
            RunWriter(database.url(), index, kRounds, start[0]);
        }
        writers.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid;
    }

    std::unique_ptr<Archive> archive = OpenArchive(database.url(), OpenMode::Existing);
    EXPECT_EQ(archive->JobNames().size(), std::size_t{kRounds});
    const std::vector<SurveySummary> surveys = archive->ListSurveys(std::nullopt);
    ASSERT_EQ(surveys.size(), std::size_t{kWriters * kRounds});
    for (const SurveySummary& survey : surveys) EXPECT_EQ(survey.readings, 500) << survey.id;
    for (int round = 0; round < kRounds; ++round) {
        int measurements = 0;
        archive->ForEachMeasurement(RoundJob(round),
                                    [&](const LocationMeasurement&) { ++measurements; });
        EXPECT_EQ(measurements, kWriters * kGaugeRows) << RoundJob(round);
    }
}

TEST(PgArchiveTest, NamesSortByTheirBytesWhateverTheDatabasesCollation) {
    // A language collation sorts "TML-a" before "TML-B"; the SQLite archive sorts by bytes.
    ScratchDatabase database(FixtureServerDir(),
                             "LOCALE_PROVIDER icu ICU_LOCALE 'en-US' TEMPLATE template0");
    std::unique_ptr<Archive> archive = OpenArchive(database.url(), OpenMode::CreateIfMissing);
    const std::vector<std::string> ids = {"tml-c", "TML-a", "TML-10", "TML-B", "TML-9"};
    const std::vector<std::string> byBytes = {"TML-10", "TML-9", "TML-B", "TML-a", "tml-c"};
    Job job{"b", Units::Millimetres, {}};
    Survey survey = FullSurvey("b", Date{18000});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        job.locations.push_back({ids[i], {1, static_cast<int>(i) + 1}, 8.0, 5.0, ""});
    }
    Define(*archive, job);
    Define(*archive, {"B", Units::Millimetres, {}});
    Define(*archive, {"a", Units::Millimetres, {}});
    {
        Transaction transaction(*archive);
        archive->InsertSurvey(survey);
        transaction.Commit();
    }

    EXPECT_EQ(archive->JobNames(), (std::vector<std::string>{"B", "a", "b"}));
    std::vector<std::string> found;
    const std::optional<Job> stored = archive->FindJob("b");
    ASSERT_TRUE(stored);
    for (const Location& location : stored->locations) found.push_back(location.id);
    EXPECT_EQ(found, byBytes);
    std::vector<std::string> measured;
    archive->ForEachMeasurement("b", [&](const LocationMeasurement& measurement) {
        measured.push_back(measurement.location);
    });
    EXPECT_EQ(measured, byBytes);
}

// A server of the test's own, because this one is stopped half way.
class OwnServer {
  public:
    OwnServer()
        : dir_(std::filesystem::temp_directory_path() /
               ("velta-pg-lost-" + std::to_string(getpid()))) {
        started_ = RunServerScript("start", dir_);
    }
    ~OwnServer() { RunServerScript("stop", dir_); }

    bool started() const { return started_; }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_;
    bool started_ = false;
};

TEST(PgArchiveTest, AServerThatGoesAwayDuringAnImportGivesAnErrorAndNoHalfOfIt) {
    OwnServer server;
    ASSERT_TRUE(server.started());
    const std::string url = ServerUrl(server.dir(), "postgres");
    std::unique_ptr<Archive> archive = OpenArchive(url, OpenMode::CreateIfMissing);
    Define(*archive, PipeJob("P-7"));
    const SurveyId kept = [&] {
        Transaction transaction(*archive);
        const SurveyId id = archive->InsertSurvey(FullSurvey("P-7", Date{18000}));
        transaction.Commit();
        return id;
    }();

    try {
        Transaction transaction(*archive);
        for (int i = 1; i <= 10; ++i) {
            archive->InsertSurvey(FullSurvey("P-7", Date{18000 + i}));
            if (i == 5) {
                ASSERT_TRUE(RunServerScript("kill", server.dir()));
            }
        }
        transaction.Commit();
        FAIL() << "the import went on without a server";
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.kind(), Kind::ConnectionLost);
        EXPECT_THAT(error.what(), HasSubstr("was lost"));
        EXPECT_THAT(error.what(), HasSubstr("nothing of this change was stored"));
        EXPECT_THAT(error.what(), Not(HasSubstr("\n")));
    }

    ASSERT_TRUE(RunServerScript("resume", server.dir()));
    std::unique_ptr<Archive> reopened = OpenArchive(url, OpenMode::Existing);
    const std::vector<SurveySummary> surveys = reopened->ListSurveys(std::nullopt);
    ASSERT_EQ(surveys.size(), 1u);
    EXPECT_EQ(surveys[0].id, kept);
    EXPECT_EQ(surveys[0].readings, 500);
}

}  // namespace
}  // namespace archive::testing

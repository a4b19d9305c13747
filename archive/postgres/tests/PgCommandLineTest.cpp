// velta-cli archive against the private PostgreSQL server: the same commands give the same
// results as on an SQLite file, the server is found through a service name and a password
// file, and a server that goes away during an import leaves none of it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/postgres/PgConnection.h"
#include "archive/postgres/tests/PgTestServer.h"
#include "tools/tests/ChildProcess.h"
#include "tools/tests/DataFileBytes.h"
#include "tools/tests/ScratchFolder.h"

namespace archive::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kLocations[] =
    "location,file,row,nominal,tmin,description\n"
    "TML-001,1,1,12.5,9.5,shell north\n"
    "TML-002,1,2,12.5,9.5,\n"
    "TML-010,3,100,20,15.25,\"nozzle, N2\"\n";

ProgramResult Archive(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"archive"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(ToolPath("velta-cli"), all, std::chrono::seconds(120));
}

std::string Step(const ProgramResult& result) {
    return "exit " + std::to_string(result.exitCode) + "\n" + result.out;
}

// Defines a job, adds two data files (the second twice), then lists, rates, exports and gives
// the first survey back; the export goes into `copyUrl` and its rates close the transcript.
std::string RunWorkflow(const std::vector<std::string>& archive, const ScratchFolder& folder,
                        const std::vector<std::string>& copy) {
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const std::string locations = folder.Write("locations.csv", kLocations);
    const std::string first = folder.Write(
        "first.txt", DataFileBytes({{{1, 0}, "12.10"}, {{1, 1}, "12.00"}, {{3, 99}, "19.50"}},
                                   {"V-101", "Anna", "2019-03-01", "c1", "", "", "ü"}));
    const std::string second = folder.Write(
        "second.txt", DataFileBytes({{{1, 0}, "11.70"}, {{1, 1}, "(CLR)"}, {{3, 99}, "19.10"}},
                                    {"V-101", "Anna", "2021-03-01", "", "", "", ""}));
    std::string transcript;
    transcript += Step(
        Archive(with(archive, {"locations", "V-101", "--import", locations, "--units", "mm"})));
    transcript += Step(Archive(with(archive, {"add", first, "--date", "2019-03-01"})));
    transcript +=
        Step(Archive(with(archive, {"add", second, "--date", "2021-03-01", "--operator", "Bo"})));
    transcript += Step(Archive(with(archive, {"add", second, "--date", "2021-03-01"})));
    transcript += Step(Archive(with(archive, {"list"})));
    transcript += Step(Archive(with(archive, {"rates", "V-101", "--output", "-"})));
    const std::string exported = folder / "export.csv";
    transcript += Step(Archive(with(archive, {"export", "V-101", "--output", exported})));
    transcript += ReadFile(exported);
    const std::string back = folder / "back.txt";
    transcript += Step(Archive(with(archive, {"survey", "1", "--output", back})));
    transcript += ReadFile(back) == ReadFile(first) ? "same bytes\n" : "different bytes\n";
    transcript += Step(Archive(with(copy, {"import", exported})));
    transcript += Step(Archive(with(copy, {"rates", "V-101", "--output", "-"})));
    return transcript;
}

TEST(PgCommandLineTest, TheSameCommandsGiveTheSameResultsAsOnAnSqliteFile) {
    ScratchFolder folder("pg-cli");
    ScratchDatabase database;
    ScratchDatabase copy;
    // A service name for the first archive, $VELTA_ARCHIVE for the copy; the password comes
    // from the server's pgpass file in both cases.
    const std::string serverDir = FixtureServerDir();
    const std::string services =
        folder.Write("pg_service.conf", "[velta-e2e]\nhost=" + serverDir +
                                            "\nuser=velta\ndbname=" + database.name() + "\n");
    setenv("PGSERVICEFILE", services.c_str(), 1);
    setenv("PGPASSFILE", (serverDir + "/pgpass").c_str(), 1);
    setenv("VELTA_ARCHIVE",
           ("postgresql:///" + copy.name() + "?host=" + serverDir + "&user=velta").c_str(), 1);

    const std::string onPostgres =
        RunWorkflow({"--archive", "postgresql:///?service=velta-e2e"}, folder, {});

    ScratchFolder sqliteFolder("pg-cli-sqlite");
    const std::string onSqlite =
        RunWorkflow({"--archive", "sqlite:" + sqliteFolder / "a.sqlite"}, folder,
                    {"--archive", "sqlite:" + sqliteFolder / "copy.sqlite"});

    EXPECT_EQ(onPostgres, onSqlite);
    EXPECT_THAT(onPostgres, HasSubstr("same bytes"));
    EXPECT_THAT(onPostgres, HasSubstr("exit 1\n"));  // the second survey of one date
    EXPECT_THAT(onPostgres, HasSubstr("\nTML-001,2019-03-01,12.10,2019-03-01,12.10,2021-03-01,"));
    // Nothing came from the server's defaults: the service database holds the surveys.
    PgConnection connection(database.url());
    EXPECT_EQ(connection.Exec("SELECT count(*) FROM surveys").Integer(0, 0), 2);
}

TEST(PgCommandLineTest, AServerStoppedDuringAnImportLeavesNoneOfItAndSaysSoInOneLine) {
    ScratchFolder folder("pg-cli-lost");
    const std::string serverDir = folder / "server";
    ASSERT_TRUE(RunServerScript("start", serverDir));
    setenv("PGPASSFILE", (serverDir + "/pgpass").c_str(), 1);
    const std::string url = "postgresql:///postgres?host=" + serverDir + "&user=velta";
    const std::string locations = folder.Write("locations.csv", kLocations);
    ASSERT_EQ(
        Archive({"--archive", url, "locations", "Z-9", "--import", locations, "--units", "mm"})
            .exitCode,
        0);

    // New jobs first, then surveys of the job that exists already: its row is what we hold.
    std::string csv = "job,location,file,row,nominal,tmin,units,date,thickness,operator\n";
    for (const char* job : {"A-1", "A-2", "Z-9"}) {
        for (int year = 2000; year < 2010; ++year) {
            const std::string date = std::to_string(year) + "-06-01,";
            csv += std::string(job) + ",TML-001,1,1,12.5,9.5,mm," + date + "12.0,ann\n";
            csv += std::string(job) + ",TML-010,3,100,20,15.25,mm," + date + "19.0,ann\n";
        }
    }
    const std::string file = folder.Write("import.csv", csv);

    ProgramResult result;
    {
        PgConnection holder(ServerUrl(serverDir, "postgres"));
        holder.Exec("BEGIN");
        holder.Exec("SELECT id FROM jobs WHERE name = 'Z-9' FOR UPDATE");
        BackgroundProgram import(ToolPath("velta-cli"),
                                 {"archive", "--archive", url, "import", file});
        // The import has stored the new jobs' surveys and waits for the held row.
        PgConnection watcher(ServerUrl(serverDir, "postgres"));
        bool waiting = false;
        for (int poll = 0; poll < 6000 && !waiting; ++poll) {
            waiting = watcher
                          .Exec(
                              "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = "
                              "'Lock' AND query LIKE 'INSERT INTO surveys%'")
                          .Integer(0, 0) > 0;
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(waiting) << "the import never reached the held job";
        ASSERT_TRUE(RunServerScript("kill", serverDir));
        result = import.Wait(std::chrono::seconds(120));
    }

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, StartsWith("velta-cli: the connection to the PostgreSQL archive"));
    EXPECT_THAT(result.err, HasSubstr("was lost"));
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;

    ASSERT_TRUE(RunServerScript("resume", serverDir));
    const ProgramResult list = Archive({"--archive", url, "list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out, "");
    PgConnection connection(ServerUrl(serverDir, "postgres"));
    EXPECT_EQ(connection.Exec("SELECT string_agg(name, ',') FROM jobs").Text(0, 0), "Z-9");
    EXPECT_EQ(connection.Exec("SELECT count(*) FROM locations").Integer(0, 0), 3);
    RunServerScript("stop", serverDir);
}

TEST(PgCommandLineTest, WithoutItsModuleAPostgresArchiveIsRefusedInOneLineNamingTheModule) {
    // velta-cli alone, with no lib/velta beside it: an SQLite archive still works.
    ScratchFolder folder("pg-cli-no-module");
    fs::create_directories(folder / "bin");
    const std::string lone = folder / "bin/velta-cli";
    fs::copy_file(ToolPath("velta-cli"), lone);

    const ProgramResult postgres = RunProgram(
        lone, {"archive", "--archive", "postgresql:///x?host=" + folder / "none", "list"});
    EXPECT_EQ(postgres.exitCode, 1);
    EXPECT_THAT(postgres.err, StartsWith("velta-cli: PostgreSQL archives need velta's module "));
    EXPECT_THAT(postgres.err, HasSubstr("velta-archive-postgres.so"));
    EXPECT_THAT(postgres.err, HasSubstr("; reinstall velta"));
    EXPECT_EQ(postgres.err.find('\n'), postgres.err.size() - 1) << postgres.err;

    const ProgramResult sqlite =
        RunProgram(lone, {"archive", "--archive", folder / "a.sqlite", "locations", "V-1",
                          "--import", folder.Write("locations.csv", kLocations), "--units", "mm"});
    EXPECT_EQ(sqlite.exitCode, 0) << sqlite.err;
}

}  // namespace
}  // namespace archive::testing

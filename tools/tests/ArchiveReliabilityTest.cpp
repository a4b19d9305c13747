// The SQLite archive under hard conditions: velta-cli killed at random moments while it writes,
// several writers at once, a full disk and a read-only archive. After each, SQLite's own
// integrity check must pass and every survey must be there whole or not at all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/tests/ChildProcess.h"
#include "tools/tests/DataFileBytes.h"
#include "tools/tests/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr int kLocationCount = 500;  // every slot of the gauge

// Every slot a location: L001 … L500.
std::string AllSlotsLocations() {
    std::string csv = "location,file,row,nominal,tmin\n";
    for (int i = 0; i < kLocationCount; ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "L%03d", i + 1);
        // The gauge's slots are numbered through its files, 100 rows each: i = 250 gives L251 in
        // file 3, row 51. The last one, i = 499, is L500 in file 5, row 100.
        csv += std::string(id) + "," + std::to_string(i / 100 + 1) + "," +
               std::to_string(i % 100 + 1) + ",12,9\n";
    }
    return csv;
}

// Fills all 500 slots with readings from 10.00 to 11.99. Another seed shifts the values by that
// many slots, which gives a file with different contents.
std::string FullDataFile(int seed) {
    PlacedReadings readings;
    for (int i = 0; i < kLocationCount; ++i) {
        // The remainder is taken before the division: i = 150 with seed 0 gives 10 + 150 / 100.0 =
        // 11.5, printed as "11.500000" and cut to "11.50". The row in the key counts from 0,
        // unlike the row in the CSV files.
        readings[{i / 100 + 1, i % 100}] =
            std::to_string(10 + (i + seed) % 200 / 100.0).substr(0, 5);
    }
    return DataFileBytes(readings, {"J", "op"});
}

// `surveys` × 500 rows of job `job`, dates one year apart from 1900.
std::string ImportFile(const std::string& job, int surveys) {
    // The locations are L0 to L499 here, not the L001 to L500 of AllSlotsLocations, and the tests
    // import them under job names of their own, apart from "J". Twenty surveys make 10,000 rows,
    // dated 1900 to 1919.
    std::string csv = "job,location,file,row,nominal,tmin,units,date,thickness,operator\n";
    for (int s = 0; s < surveys; ++s) {
        const std::string date = std::to_string(1900 + s) + "-06-01";
        for (int i = 0; i < kLocationCount; ++i) {
            csv += job + ",L" + std::to_string(i) + "," + std::to_string(i / 100 + 1) + "," +
                   std::to_string(i % 100 + 1) + ",12,9,mm," + date + ",11.5,op\n";
        }
    }
    return csv;
}

// Looks into the archive through SQLite itself, so the checks do not depend on velta-cli's own
// view of it. Opening read-only means that a check can neither change the archive nor create a
// missing one. Used as a temporary, it closes again at the end of the statement.
class Database {
  public:
    explicit Database(const std::string& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    ~Database() { sqlite3_close(db_); }

    // Returns the first column of each row, joined with '|'. NULL reads as an empty text, and a
    // query without rows gives "".
    std::string Text(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_);
        std::string text;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            if (!text.empty()) text += '|';
            const auto* value = sqlite3_column_text(statement, 0);
            text += value != nullptr ? reinterpret_cast<const char*>(value) : "";
        }
        sqlite3_finalize(statement);
        return text;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Every run of velta-cli works on archive_, which a test may point elsewhere before its first
// command, as the tests with a file system of their own do.
class ArchiveReliability : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        return folder_.Write(name, bytes);
    }

    std::vector<std::string> Args(std::vector<std::string> args) const {
        args.insert(args.begin(), {"archive", "--archive", archive_});
        return args;
    }

    ProgramResult Archive(const std::vector<std::string>& args) {
        return RunProgram(ToolPath("velta-cli"), Args(args), std::chrono::minutes(5));
    }

    void DefineJob(const std::string& job) {
        const std::string locations = Write("loc.csv", AllSlotsLocations());
        ASSERT_EQ(Archive({"locations", job, "--import", locations, "--units", "mm"}).exitCode, 0);
    }

    // integrity_check answers with the single row "ok" when it finds nothing wrong. It does not
    // look at foreign keys, so these are checked separately; foreign_key_check gives one row for
    // each broken reference, and an empty text means there are none.
    void ExpectIntact() {
        EXPECT_EQ(Database(archive_).Text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(Database(archive_).Text("PRAGMA foreign_key_check"), "");
    }

    // Reading counts of every survey, "date:count" joined by '|'.
    std::string SurveyCounts() {
        // The LEFT JOIN keeps a survey that has no readings, and count(r.survey_id) skips the NULL
        // it brings, so such a survey appears as "date:0" instead of vanishing.
        return Database(archive_).Text(
            "SELECT s.survey_date || ':' || count(r.survey_id) FROM surveys s LEFT JOIN "
            "readings r ON r.survey_id = s.id GROUP BY s.id ORDER BY s.survey_date");
    }

    ScratchFolder folder_{"archive-hard"};
    std::string archive_ = folder_ / "archive.sqlite";
};

// Kills the run at a random moment within the time a whole run takes, many times over.
TEST_F(ArchiveReliability, KilledWhileAddingOrImportingLeavesAllOrNothing) {
    DefineJob("J");
    const std::string dataFile = Write("full.dat", FullDataFile(0));
    const std::string importFile = Write("import.csv", ImportFile("K", 20));
    // Seeded with the process id, so that separate runs of the test usually try other moments.
    std::mt19937 random(::getpid());
    const auto timeOf = [&](const std::vector<std::string>& args) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Archive(args).exitCode, 0);
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    };
    // Adding and importing are timed apart, each with one undisturbed run, because the delays
    // below are drawn from the length of the command that is to be killed.
    const auto addTime = timeOf({"add", dataFile, "--date", "2000-01-01"});
    const auto importTime = timeOf({"import", importFile});
    int survived = 0;
    for (int round = 0; round < 30; ++round) {
        // Rounds 2, 5, 8 and so on import, which makes 10 of the 30. Each round uses a new job or
        // a new date (2001 to 2030), so a survey left by an earlier round cannot make a later one
        // fail.
        const bool import = round % 3 == 2;
        const std::vector<std::string> args =
            import ? std::vector<std::string>{"archive", "--archive", archive_, "import",
                                              Write("k.csv",
                                                    ImportFile("K" + std::to_string(round), 20))}
                   : Args({"add", dataFile, "--date", std::to_string(2001 + round) + "-01-01"});
        const long long limit = import ? importTime : addTime;
        BackgroundProgram program(ToolPath("velta-cli"), args);
        // The delay goes up to 1.2 times the measured run, so that kills also fall around the
        // final commit and a few may come after the end.
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<long long>(0, limit * 12 / 10)(random)));
        survived += program.Kill().exitCode == 0;
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectIntact();
        // Every survey written in this test has 500 readings, so a survey with any other number
        // was stored in part. The LEFT JOIN also catches a survey row without a single reading.
        EXPECT_EQ(Database(archive_).Text(
                      "SELECT count(*) FROM (SELECT count(r.survey_id) AS n FROM surveys s LEFT "
                      "JOIN readings r ON r.survey_id = s.id GROUP BY s.id) WHERE n != 500"),
                  "0");
    }
    // A kill that came too late is fine; the archive must still open and work afterwards.
    RecordProperty("runs_that_finished_before_the_kill", survived);
    const std::string again = Write("again.dat", FullDataFile(1));
    EXPECT_EQ(Archive({"add", again, "--date", "2099-01-01"}).exitCode, 0);
    ExpectIntact();
}

// Six runs add to the same job while two import jobs of their own. None may fail or complain
// because another one holds the database lock.
TEST_F(ArchiveReliability, SeveralWritersAtOnceAllSucceed) {
    DefineJob("J");
    const std::string dataFile = Write("full.dat", FullDataFile(0));
    std::vector<std::unique_ptr<BackgroundProgram>> writers;
    constexpr int kAdders = 6;
    constexpr int kImporters = 2;
    for (int i = 0; i < kAdders; ++i) {
        writers.push_back(std::make_unique<BackgroundProgram>(
            ToolPath("velta-cli"),
            Args({"add", dataFile, "--date", "2020-01-0" + std::to_string(i + 1)})));
    }
    for (int i = 0; i < kImporters; ++i) {
        const std::string file =
            Write("i" + std::to_string(i) + ".csv", ImportFile("K" + std::to_string(i), 10));
        writers.push_back(
            std::make_unique<BackgroundProgram>(ToolPath("velta-cli"), Args({"import", file})));
    }
    // Waiting starts only after all eight have been launched, so that their writes can overlap.
    for (auto& writer : writers) {
        const ProgramResult result = writer->Wait(std::chrono::minutes(5));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
    }
    ExpectIntact();
    // 6 added surveys and 2 × 10 imported ones make 26, and the next check expects 26 × 500 =
    // 13,000 readings.
    EXPECT_EQ(Database(archive_).Text("SELECT count(*) FROM surveys"),
              std::to_string(kAdders + kImporters * 10));
    EXPECT_EQ(Database(archive_).Text("SELECT count(*) FROM readings"),
              std::to_string((kAdders + kImporters * 10) * kLocationCount));
}

// A small file system of our own; only possible with the right to mount.
class SmallFileSystem {
  public:
    explicit SmallFileSystem(const fs::path& where, const char* size) : where_(where) {
        fs::create_directories(where);
        mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, size) == 0;
        // Kept at once, as later calls may overwrite errno. It has a meaning only when the mount
        // failed.
        error_ = errno;
    }
    ~SmallFileSystem() {
        // MNT_DETACH takes the mount out of the tree even if something still uses it. In the tests
        // this object is a local and so goes before the fixture's scratch folder, which can then
        // be removed without the mount in it.
        if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    std::string error() const { return std::strerror(error_); }
    bool MakeReadOnly() {
        // A remount changes only the flags; the archive already stored there stays in place.
        return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    fs::path where_;
    bool mounted_ = false;
    int error_ = 0;
};

TEST_F(ArchiveReliability, AFullDiskIsAClearErrorAndTheArchiveStaysAsItWas) {
    SmallFileSystem disk(folder_.path() / "disk", "size=1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error()
                     << "); run as root or with CAP_SYS_ADMIN to test a full disk";
    }
    // Only the archive moves to the small disk. The CSV and data files are still written to the
    // scratch folder outside it and take none of its 1 MB.
    archive_ = (folder_.path() / "disk" / "archive.sqlite").string();
    DefineJob("J");
    const std::string dataFile = Write("full.dat", FullDataFile(0));
    // One survey has to fit, so that the failed import below has earlier contents to leave
    // untouched.
    ASSERT_EQ(Archive({"add", dataFile, "--date", "2000-01-01"}).exitCode, 0);
    const std::string before = SurveyCounts();
    // 200 surveys of 500 readings need far more than the 1 MB of the disk.
    const ProgramResult result = Archive({"import", Write("big.csv", ImportFile("K", 200))});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("is full; nothing was changed"));
    EXPECT_EQ(SurveyCounts(), before);
    ExpectIntact();
}

// Makes the archive read-only in one of two ways: by remounting a file system of its own, or,
// without the right to mount, through file permissions. Root passes over permissions, so without a
// mount it has to skip. The archive is filled first in either case.
TEST_F(ArchiveReliability, AReadOnlyArchiveIsAClearErrorAndStaysAsItWas) {
    const fs::path where = folder_.path() / "ro";
    SmallFileSystem disk(where, "size=8m");
    if (disk.mounted()) archive_ = (where / "archive.sqlite").string();
    DefineJob("J");
    const std::string dataFile = Write("full.dat", FullDataFile(0));
    ASSERT_EQ(Archive({"add", dataFile, "--date", "2000-01-01"}).exitCode, 0);
    const std::string before = SurveyCounts();
    if (disk.mounted()) {
        ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
    } else if (::geteuid() != 0) {
        fs::permissions(archive_, fs::perms::owner_read);
        // The folder is locked too, because SQLite creates its journal beside the database. The
        // right to enter it stays, or the archive could not even be read.
        fs::permissions(folder_.path(), fs::perms::owner_read | fs::perms::owner_exec);
    } else {
        GTEST_SKIP() << "root ignores file permissions and mounting failed (" << disk.error()
                     << "); no read-only archive can be made here";
    }
    const ProgramResult result = Archive({"add", dataFile, "--date", "2001-01-01"});
    // Given back before the checks, so that the scratch folder can be cleaned up whatever they
    // find.
    fs::permissions(folder_.path(), fs::perms::owner_all);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("cannot be written"));
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(SurveyCounts(), before);
}

}  // namespace

// The archive's shared tests on SQLite files in a temporary folder.
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "archive/tests/ArchiveContract.h"

namespace archive::testing {
namespace {

class SqliteScratch final : public ScratchArchive {
  public:
    SqliteScratch() {
        static std::atomic<int> counter{0};
        // The process id keeps test programs running side by side apart, and the counter separates
        // the scratch archives within one program.
        folder_ = std::filesystem::temp_directory_path() /
                  ("velta-archive-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // An earlier process with the same id may have left its folder behind, and the tests must
        // start without an archive.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    ~SqliteScratch() override { std::filesystem::remove_all(folder_); }

    std::string Url() const override { return "sqlite:" + (folder_ / "archive.sqlite").string(); }

    // Goes straight to SQLite, past the archive code. The archive must have been created before,
    // since sqlite3_open would make an empty file in which the UPDATE finds no table.
    void StampSchemaVersion(int version) override {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder_ / "archive.sqlite").c_str(), &db), SQLITE_OK);
        const std::string sql = "UPDATE archive_schema SET version = " + std::to_string(version);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    void RevertToFirstSchema() override {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((folder_ / "archive.sqlite").c_str(), &db), SQLITE_OK);
        // The indexes go first because SQLite refuses to drop a column that an index uses.
        // Execution stops at the first failing statement, so version 1 is stamped only after the
        // other changes have worked.
        EXPECT_EQ(sqlite3_exec(db,
                               "DROP INDEX surveys_by_date; DROP INDEX surveys_by_operator; "
                               "DROP INDEX surveys_by_measurement_count; "
                               "ALTER TABLE surveys DROP COLUMN measurement_count; "
                               "UPDATE archive_schema SET version = 1",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

  private:
    std::filesystem::path folder_;
};

// The backend carries a factory, so each call yields a new folder.
INSTANTIATE_TEST_SUITE_P(Sqlite, ArchiveContract,
                         ::testing::Values(ArchiveBackend{
                             "Sqlite", [] { return std::make_unique<SqliteScratch>(); }}),
                         BackendName);

}  // namespace
}  // namespace archive::testing

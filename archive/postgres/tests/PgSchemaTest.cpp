#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "archive/OpenArchive.h"
#include "archive/postgres/PgSchema.h"
#include "archive/postgres/tests/PgTestServer.h"

namespace archive::testing {
namespace {

using ::testing::HasSubstr;
using Kind = ArchiveError::Kind;

// Every table and column of the database with its type, and the schema version: what a
// refused open must leave as it was.
std::string SchemaFingerprint(PgConnection& connection) {
    PgResult columns = connection.Exec(
        "SELECT string_agg(table_name || '.' || column_name || ':' || data_type, ',' "
        "ORDER BY table_name, ordinal_position) FROM information_schema.columns "
        "WHERE table_schema = 'public'");
    return (columns.IsNull(0, 0) ? "" : columns.Text(0, 0)) + " version " +
           std::to_string(ReadPgSchemaVersion(connection));
}

TEST(PgSchemaTest, AnEmptyDatabaseGetsTheSchemaOnceAndKeepsIt) {
    ScratchDatabase database;
    PgConnection connection(database.url());
    EXPECT_EQ(ReadPgSchemaVersion(connection), 0);

    PreparePgSchema(connection);
    const std::string migrated = SchemaFingerprint(connection);
    EXPECT_THAT(migrated, HasSubstr("surveys.thicknesses:ARRAY"));
    EXPECT_THAT(migrated, HasSubstr("version " + std::to_string(kSchemaVersion)));

    PreparePgSchema(connection);
    EXPECT_EQ(SchemaFingerprint(connection), migrated);
    EXPECT_EQ(connection.Exec("SELECT count(*) FROM archive_schema").Integer(0, 0), 1);
}

TEST(PgSchemaTest, ANewerSchemaOrAnotherProgramsDatabaseIsRefusedUntouched) {
    const struct {
        const char* what;
        std::vector<std::string> tables;
        Kind kind;
        const char* says;
    } cases[] = {
        {"newer schema",
         {"CREATE TABLE archive_schema (version integer NOT NULL)",
          "INSERT INTO archive_schema VALUES (" + std::to_string(kSchemaVersion + 1) + ")",
          "CREATE TABLE surveys (made_by text)"},
         Kind::NewerSchema,
         "newer velta-cli"},
        {"another program's tables",
         {"CREATE TABLE customers (name text)"},
         Kind::CannotOpen,
         "another program"},
    };
    for (const auto& c : cases) {
        ScratchDatabase database;
        PgConnection connection(database.url());
        for (const std::string& statement : c.tables) connection.Exec(statement);
        const std::string before = SchemaFingerprint(connection);
        try {
            OpenArchive(database.url(), OpenMode::CreateIfMissing);
            ADD_FAILURE() << "opened: " << c.what;
        } catch (const ArchiveError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.what;
            EXPECT_THAT(error.what(), HasSubstr(c.says)) << c.what;
            EXPECT_THAT(error.what(), HasSubstr("PostgreSQL archive")) << c.what;
        }
        EXPECT_EQ(SchemaFingerprint(connection), before) << c.what;
    }
}

TEST(PgSchemaTest, ProgramsOpeningAnEmptyArchiveAtOnceAllSucceed) {
    ScratchDatabase database;
    std::vector<std::string> failures(4);
    std::vector<std::thread> openers;
    for (std::string& failure : failures) {
        openers.emplace_back([&database, &failure] {
            try {
                OpenArchive(database.url(), OpenMode::CreateIfMissing);
            } catch (const ArchiveError& error) {
                failure = error.what();
            }
        });
    }
    for (std::thread& opener : openers) opener.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    PgConnection connection(database.url());
    EXPECT_EQ(ReadPgSchemaVersion(connection), kSchemaVersion);
}

}  // namespace
}  // namespace archive::testing

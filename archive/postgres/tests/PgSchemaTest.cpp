#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "archive/postgres/PgSchema.h"
#include "archive/postgres/tests/PgTestServer.h"

namespace velta::pg {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDatabase;

// Every table and column of the public schema, to compare a database before and after.
std::string SchemaFingerprint(PgConnection& connection) {
    PgResult columns = connection.exec(
        "SELECT string_agg(table_name || '.' || column_name || ':' || data_type, ',' "
        "ORDER BY table_name, ordinal_position) FROM information_schema.columns "
        "WHERE table_schema = 'public'");
    return columns.isNull(0, 0) ? "" : columns.text(0, 0);
}

TEST(PgSchemaTest, AnEmptyDatabaseGetsTheNewestSchemaOnceAndKeepsIt) {
    ScratchDatabase database;
    PgConnection connection(database.url());
    EXPECT_EQ(ReadPgSchemaVersion(connection), 0);

    MigratePgSchema(connection);
    EXPECT_EQ(ReadPgSchemaVersion(connection), KnownPgSchemaVersion());
    const std::string migrated = SchemaFingerprint(connection);
    EXPECT_THAT(migrated, HasSubstr("readings.thickness:double precision"));

    MigratePgSchema(connection);
    EXPECT_EQ(SchemaFingerprint(connection), migrated);
    EXPECT_EQ(connection.exec("SELECT count(*) FROM velta_schema").integer(0, 0), 1);
}

TEST(PgSchemaTest, ANewerSchemaIsRefusedWithoutTouchingIt) {
    ScratchDatabase database;
    PgConnection connection(database.url());
    const long long newer = KnownPgSchemaVersion() + 1;
    connection.exec("CREATE TABLE velta_schema (version integer NOT NULL)");
    connection.exec("INSERT INTO velta_schema VALUES ($1)", {Bind(newer)});
    connection.exec("CREATE TABLE readings (made_by text)");
    const std::string before = SchemaFingerprint(connection);

    try {
        MigratePgSchema(connection);
        FAIL() << "a newer schema was accepted";
    } catch (const PgError& error) {
        EXPECT_EQ(error.failure(), PgFailure::NewerSchema);
        EXPECT_THAT(error.what(), HasSubstr("schema version " + std::to_string(newer)));
        EXPECT_THAT(error.what(), HasSubstr("newer Velta"));
    }
    EXPECT_EQ(SchemaFingerprint(connection), before);
    EXPECT_EQ(ReadPgSchemaVersion(connection), newer);
}

TEST(PgSchemaTest, ProgramsOpeningAnEmptyArchiveAtOnceAllSucceed) {
    ScratchDatabase database;
    std::vector<std::string> failures(4);
    std::vector<std::thread> openers;
    for (std::string& failure : failures) {
        openers.emplace_back([&database, &failure] {
            try {
                PgConnection connection(database.url());
                MigratePgSchema(connection);
            } catch (const PgError& error) {
                failure = error.what();
            }
        });
    }
    for (std::thread& opener : openers) opener.join();
    for (const std::string& failure : failures) EXPECT_EQ(failure, "");
    PgConnection connection(database.url());
    EXPECT_EQ(ReadPgSchemaVersion(connection), KnownPgSchemaVersion());
}

}  // namespace
}  // namespace velta::pg

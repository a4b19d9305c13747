#include "archive/postgres/PgSchema.h"

#include <array>

namespace archive {

namespace {

using Kind = ArchiveError::Kind;

// Step n brings a version-n archive to version n + 1; version 0 is an empty database.
// Append only: a released step never changes.
const std::array<std::vector<std::string>, kSchemaVersion>& Migrations() {
    static const std::array<std::vector<std::string>, kSchemaVersion> migrations = {{
        {
            "CREATE TABLE archive_schema (version integer NOT NULL)",
            "INSERT INTO archive_schema (version) VALUES (0)",
            "CREATE TABLE jobs ("
            " id bigserial PRIMARY KEY,"
            " name text NOT NULL UNIQUE,"
            " units text NOT NULL CHECK (units IN ('mm', 'in')))",
            "CREATE TABLE locations ("
            " job_id bigint NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,"
            " name text NOT NULL,"
            " gauge_file smallint NOT NULL CHECK (gauge_file BETWEEN 1 AND 5),"
            " gauge_row smallint NOT NULL CHECK (gauge_row BETWEEN 1 AND 100),"
            " nominal double precision NOT NULL,"
            " tmin double precision NOT NULL,"
            " description text NOT NULL,"
            " PRIMARY KEY (job_id, name),"
            " UNIQUE (job_id, gauge_file, gauge_row))",
            // A survey is written and read whole, so its readings are arrays in its row (element
            // i of each is one reading) rather than a row each: an import of a million readings
            // then writes thousands of rows, not a million rows with their keys.
            "CREATE TABLE surveys ("
            " id bigserial PRIMARY KEY,"
            " job_id bigint NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,"
            " survey_date date NOT NULL,"
            " operator text NOT NULL,"
            " header_job text NOT NULL,"
            " header_date text NOT NULL,"
            " header_operator text NOT NULL,"
            " comment_1 text NOT NULL,"
            " comment_2 text NOT NULL,"
            " comment_3 text NOT NULL,"
            " comment_4 text NOT NULL,"
            " exact_file bytea,"
            " gauge_files smallint[] NOT NULL,"
            " gauge_rows smallint[] NOT NULL,"
            " reading_texts text[] NOT NULL,"
            " thicknesses double precision[] NOT NULL,"
            " UNIQUE (job_id, survey_date),"
            " CHECK (cardinality(gauge_files) = cardinality(gauge_rows)"
            " AND cardinality(gauge_files) = cardinality(reading_texts)"
            " AND cardinality(gauge_files) = cardinality(thicknesses)))",
        },
        // The history lists surveys a page at a time sorted by any column: each column gets
        // an index, and the readings that are measurements are counted once, when the survey
        // is stored.
        {
            "ALTER TABLE surveys ADD COLUMN measurement_count integer NOT NULL DEFAULT 0",
            "UPDATE surveys SET measurement_count = (SELECT count(th) FROM unnest(thicknesses) th)",
            "CREATE INDEX jobs_by_name_bytes ON jobs (name COLLATE \"C\")",
            "CREATE INDEX surveys_by_date ON surveys (survey_date, id)",
            "CREATE INDEX surveys_by_operator ON surveys (operator COLLATE \"C\", id)",
            "CREATE INDEX surveys_by_measurement_count ON surveys (measurement_count, id)",
        },
    }};
    return migrations;
}

void RefuseForeign(const PgConnection& connection, int version) {
    if (version < 0) {
        throw ArchiveError(Kind::CannotOpen, "the " + connection.Describe() +
                                                 " holds tables of another program, not an "
                                                 "archive; name an empty database or an archive");
    }
    if (version > kSchemaVersion) {
        throw ArchiveError(Kind::NewerSchema, NewerSchemaMessage(connection.Describe(), version));
    }
}

void Migrate(PgConnection& connection, int from) {
    for (int version = from; version < kSchemaVersion; ++version) {
        for (const std::string& statement : Migrations()[static_cast<std::size_t>(version)]) {
            connection.Exec(statement);
        }
        connection.Exec("UPDATE archive_schema SET version = $1", {Bind(version + 1LL)});
    }
}

}  // namespace

int ReadPgSchemaVersion(PgConnection& connection) {
    PgResult tables = connection.Exec(
        "SELECT to_regclass('archive_schema') IS NOT NULL, "
        "(SELECT count(*) FROM pg_tables WHERE schemaname = current_schema())");
    if (tables.Text(0, 0) != "t") return tables.Integer(0, 1) == 0 ? 0 : -1;
    PgResult version = connection.Exec("SELECT max(version) FROM archive_schema");
    return version.IsNull(0, 0) ? -1 : static_cast<int>(version.Integer(0, 0));
}

void PreparePgSchema(PgConnection& connection) {
    // A first look without the lock, so an up-to-date archive is only read.
    const int seen = ReadPgSchemaVersion(connection);
    RefuseForeign(connection, seen);
    if (seen == kSchemaVersion) return;
    // READ COMMITTED: after waiting for the lock, the next statement sees what a program that
    // migrated meanwhile committed.
    connection.Exec("BEGIN ISOLATION LEVEL READ COMMITTED");
    try {
        connection.Exec("SELECT pg_advisory_xact_lock($1)", {Bind(kPgWriterLock)});
        const int version = ReadPgSchemaVersion(connection);
        RefuseForeign(connection, version);
        Migrate(connection, version);
        connection.Exec("COMMIT");
    } catch (...) {
        try {
            connection.Exec("ROLLBACK");
        } catch (const ArchiveError&) {
            // The first failure is the one to report.
        }
        throw;
    }
}

}  // namespace archive

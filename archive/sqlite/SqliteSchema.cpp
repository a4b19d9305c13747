#include "archive/sqlite/SqliteSchema.h"

#include <array>

#include "archive/sqlite/SqliteStatement.h"

namespace archive {

namespace {

using Kind = ArchiveError::Kind;

// Step n of the list brings a version-n archive to version n + 1; version 0 is an empty file.
constexpr std::array<const char*, kSchemaVersion> kMigrations = {
    R"sql(
CREATE TABLE archive_schema (version INTEGER NOT NULL);
INSERT INTO archive_schema (version) VALUES (0);
CREATE TABLE jobs (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  units TEXT NOT NULL CHECK (units IN ('mm', 'in'))
);
CREATE TABLE locations (
  job_id INTEGER NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  gauge_file INTEGER NOT NULL CHECK (gauge_file BETWEEN 1 AND 5),
  gauge_row INTEGER NOT NULL CHECK (gauge_row BETWEEN 1 AND 100),
  nominal REAL NOT NULL,
  tmin REAL NOT NULL,
  description TEXT NOT NULL,
  PRIMARY KEY (job_id, name),
  UNIQUE (job_id, gauge_file, gauge_row)
);
CREATE TABLE surveys (
  id INTEGER PRIMARY KEY,
  job_id INTEGER NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,
  survey_date TEXT NOT NULL,
  operator TEXT NOT NULL,
  header_job TEXT NOT NULL,
  header_date TEXT NOT NULL,
  header_operator TEXT NOT NULL,
  comment_1 TEXT NOT NULL,
  comment_2 TEXT NOT NULL,
  comment_3 TEXT NOT NULL,
  comment_4 TEXT NOT NULL,
  exact_file BLOB,
  UNIQUE (job_id, survey_date)
);
CREATE TABLE readings (
  survey_id INTEGER NOT NULL REFERENCES surveys (id) ON DELETE CASCADE,
  gauge_file INTEGER NOT NULL CHECK (gauge_file BETWEEN 1 AND 5),
  gauge_row INTEGER NOT NULL CHECK (gauge_row BETWEEN 1 AND 100),
  reading_text TEXT NOT NULL,
  thickness REAL,
  PRIMARY KEY (survey_id, gauge_file, gauge_row)
) WITHOUT ROWID;
)sql",
    // The history lists surveys a page at a time sorted by any column, each page found from
    // the last one's key: each column gets an index that ends in the key breaking its ties (the
    // job's order comes from jobs' names and the unique job and date), and the readings that
    // are measurements are counted once, when the survey is stored.
    R"sql(
ALTER TABLE surveys ADD COLUMN measurement_count INTEGER NOT NULL DEFAULT 0;
UPDATE surveys SET measurement_count =
  (SELECT count(*) FROM readings r WHERE r.survey_id = surveys.id AND r.thickness IS NOT NULL);
CREATE INDEX surveys_by_date ON surveys (survey_date, id);
CREATE INDEX surveys_by_operator ON surveys (operator, id);
CREATE INDEX surveys_by_measurement_count ON surveys (measurement_count, id);
)sql",
};

bool HasTable(SqliteConnection& connection, const char* name) {
    SqliteStatement query(connection,
                          "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.Bind(1, std::string_view(name));
    query.Step();
    return query.Integer(0) > 0;
}

int TableCount(SqliteConnection& connection) {
    SqliteStatement query(connection, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    query.Step();
    return static_cast<int>(query.Integer(0));
}

// The version, or -1 for a database that holds tables of something else.
int StoredVersion(SqliteConnection& connection) {
    if (!HasTable(connection, "archive_schema")) return TableCount(connection) == 0 ? 0 : -1;
    SqliteStatement query(connection, "SELECT version FROM archive_schema");
    return query.Step() ? static_cast<int>(query.Integer(0)) : -1;
}

void RefuseForeign(const SqliteConnection& connection, int version) {
    if (version < 0) {
        throw ArchiveError(Kind::CannotOpen, connection.path() +
                                                 " is an SQLite database of another program, "
                                                 "not an archive; choose another with --archive");
    }
    if (version > kSchemaVersion) {
        throw ArchiveError(Kind::NewerSchema, NewerSchemaMessage(connection.Describe(), version));
    }
}

void Migrate(SqliteConnection& connection, int from) {
    for (int version = from; version < kSchemaVersion; ++version) {
        connection.Execute(kMigrations[static_cast<std::size_t>(version)]);
        SqliteStatement stamp(connection, "UPDATE archive_schema SET version = ?");
        stamp.Bind(1, static_cast<std::int64_t>(version + 1)).Run();
    }
}

}  // namespace

void PrepareSqliteSchema(SqliteConnection& connection) {
    // A first look without a write lock, so an up-to-date (or read-only) archive is only read.
    const int seen = StoredVersion(connection);
    RefuseForeign(connection, seen);
    if (seen == kSchemaVersion) return;
    connection.Execute("BEGIN IMMEDIATE");
    try {
        const int version = StoredVersion(connection);  // another program may have migrated
        RefuseForeign(connection, version);
        Migrate(connection, version);
        connection.Execute("COMMIT");
    } catch (...) {
        sqlite3_exec(connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace archive

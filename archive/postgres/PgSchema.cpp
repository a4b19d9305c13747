#include "archive/postgres/PgSchema.h"

#include <string>
#include <vector>

#include "archive/postgres/PgTransaction.h"

namespace velta::pg {
namespace {

// Element i takes a database from version i to version i + 1. Append only: a released
// migration never changes.
const std::vector<std::vector<std::string>>& Migrations() {
    static const std::vector<std::vector<std::string>> migrations = {
        {
            "CREATE TABLE velta_schema (version integer NOT NULL)",
            "INSERT INTO velta_schema (version) VALUES (0)",
            "CREATE TABLE jobs ("
            " id bigserial PRIMARY KEY,"
            " name text NOT NULL UNIQUE,"
            " units text NOT NULL CHECK (units IN ('mm', 'in')))",
            "CREATE TABLE locations ("
            " job_id bigint NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,"
            " location text NOT NULL,"
            " gauge_file smallint NOT NULL CHECK (gauge_file BETWEEN 1 AND 5),"
            " gauge_row smallint NOT NULL CHECK (gauge_row BETWEEN 1 AND 100),"
            " nominal double precision NOT NULL,"
            " tmin double precision NOT NULL,"
            " description text NOT NULL DEFAULT '',"
            " PRIMARY KEY (job_id, location),"
            " UNIQUE (job_id, gauge_file, gauge_row))",
            "CREATE TABLE surveys ("
            " id bigserial PRIMARY KEY,"
            " job_id bigint NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,"
            " survey_date date NOT NULL,"
            " operator text NOT NULL DEFAULT '',"
            " data_file bytea,"
            " UNIQUE (job_id, survey_date))",
            "CREATE TABLE readings ("
            " survey_id bigint NOT NULL REFERENCES surveys (id) ON DELETE CASCADE,"
            " gauge_file smallint NOT NULL,"
            " gauge_row smallint NOT NULL,"
            " reading text NOT NULL,"
            " thickness double precision,"
            " PRIMARY KEY (survey_id, gauge_file, gauge_row))",
        },
    };
    return migrations;
}

// Archives opened at once by several inspectors must not both create the tables.
constexpr long long kMigrationLock = 0x56454c5441;  // any constant of our own

}  // namespace

int KnownPgSchemaVersion() { return static_cast<int>(Migrations().size()); }

int ReadPgSchemaVersion(PgConnection& connection) {
    PgResult table = connection.exec("SELECT to_regclass('velta_schema') IS NOT NULL");
    if (table.text(0, 0) != "t") return 0;
    PgResult version = connection.exec("SELECT max(version) FROM velta_schema");
    return version.isNull(0, 0) ? 0 : static_cast<int>(version.integer(0, 0));
}

void MigratePgSchema(PgConnection& connection) {
    RunInTransaction(
        connection,
        [&] {
            connection.exec("SELECT pg_advisory_xact_lock($1)", {Bind(kMigrationLock)});
            const int found = ReadPgSchemaVersion(connection);
            const int known = KnownPgSchemaVersion();
            if (found > known) {
                throw PgError(PgFailure::NewerSchema,
                              "The archive has schema version " + std::to_string(found) +
                                  ", newer than this program knows (" + std::to_string(known) +
                                  "): use a newer Velta with it; the archive was left unchanged.");
            }
            for (int version = found; version < known; ++version) {
                for (const std::string& statement : Migrations()[version])
                    connection.exec(statement);
                connection.exec("UPDATE velta_schema SET version = $1", {Bind(version + 1LL)});
            }
        },
        Isolation::ReadCommitted);
}

}  // namespace velta::pg

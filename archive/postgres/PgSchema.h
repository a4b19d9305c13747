// The archive's tables in PostgreSQL, with a schema version kept in the database. Opening an
// archive brings an older schema forward, one migration at a time, and refuses a newer one
// without touching it.
#pragma once

#include "archive/postgres/PgConnection.h"

namespace velta::pg {

// The newest schema this program knows.
int KnownPgSchemaVersion();

// The database's schema version; 0 for a database without the archive's tables.
int ReadPgSchemaVersion(PgConnection& connection);

// Throws PgError(NewerSchema) when the database is newer than this program.
void MigratePgSchema(PgConnection& connection);

}  // namespace velta::pg

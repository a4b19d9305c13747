// The archive's tables in PostgreSQL, with the schema version kept in the database. Opening an
// archive brings an older schema forward, one migration at a time, and refuses a newer one
// (or a database of another program) without touching it.
#pragma once

#include "archive/postgres/PgConnection.h"

namespace archive {

// Held (per database, to the end of the transaction) by every writer and by a migration, so
// writers queue instead of running into each other.
inline constexpr long long kPgWriterLock = 0x56656c7461;

// The database's schema version: 0 for an empty database, -1 for one with tables of another
// program.
int ReadPgSchemaVersion(PgConnection& connection);

void PreparePgSchema(PgConnection& connection);

}  // namespace archive

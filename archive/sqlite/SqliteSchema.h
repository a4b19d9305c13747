// The archive's tables in an SQLite file: made in a new file, migrated forward in an older
// one, and refused (untouched) in a newer one.
#pragma once

#include "archive/sqlite/SqliteConnection.h"

namespace archive {

void PrepareSqliteSchema(SqliteConnection& connection);

}  // namespace archive

// The entry of the PostgreSQL module that OpenArchive loads on demand.
#include <type_traits>

#include "archive/PostgresModule.h"
#include "archive/postgres/PgArchive.h"

extern "C" archive::Archive* VeltaOpenPostgresArchive(const std::string& url) {
    return archive::OpenPostgresArchive(url).release();
}

// The declaration above must keep the entry's type, or the loader would call it wrongly.
static_assert(std::is_same_v<decltype(&VeltaOpenPostgresArchive), archive::OpenPostgresEntry>);

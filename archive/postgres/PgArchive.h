// The archive in a PostgreSQL database, shared by a team: every inspector's velta-cli connects
// with libpq's URL (or service name); writers queue on one lock per database, like SQLite's
// single writer, so concurrent writes never fail each other.
#pragma once

#include <memory>
#include <string>

#include "archive/Archive.h"

namespace archive {

// Throws ArchiveError: CannotOpen (no server, refused login, a database of another program),
// NewerSchema (left untouched).
std::unique_ptr<Archive> OpenPostgresArchive(const std::string& url);

}  // namespace archive

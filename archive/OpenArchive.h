// Picks the database for an archive URL: a file path or "sqlite:PATH" is SQLite,
// "postgresql://…" or "postgres://…" is PostgreSQL.
#pragma once

#include <memory>
#include <string>

#include "archive/Archive.h"

namespace archive {

enum class OpenMode {
    Existing,         // reading: a missing SQLite file is an error, not a new archive
    CreateIfMissing,  // writing: a missing SQLite file (and its folder) is made
};

enum class ArchiveKind { Sqlite, Postgres };

struct ArchiveUrl {
    ArchiveKind kind = ArchiveKind::Sqlite;
    std::string target;  // the file path, or the whole PostgreSQL URL
};

ArchiveUrl ParseArchiveUrl(const std::string& url);

// The archive a command uses: `--archive` when given, else $VELTA_ARCHIVE, else the default
// file under $XDG_DATA_HOME (or ~/.local/share).
std::string ChooseArchiveUrl(const std::string& option, const char* environment,
                             const char* xdgDataHome, const char* home);

// Throws ArchiveError (CannotOpen, NewerSchema, ...) with a message naming the archive.
std::unique_ptr<Archive> OpenArchive(const std::string& url, OpenMode mode);

}  // namespace archive

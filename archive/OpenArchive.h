// Picks the database for an archive URL: a file path or "sqlite:PATH" is SQLite,
// "postgresql://…" or "postgres://…" is PostgreSQL.
#pragma once

#include <memory>
#include <optional>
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

// Where the archive URL may come from, in the order it is chosen.
struct ArchiveUrlSources {
    std::string option;                  // velta-cli's --archive
    const char* environment = nullptr;   // $VELTA_ARCHIVE
    std::optional<std::string> setting;  // the desktop program's Archive Settings
    const char* xdgDataHome = nullptr;
    const char* home = nullptr;
};

// The archive the programs use: the first of the sources that names one, else the default file
// under $XDG_DATA_HOME (or ~/.local/share), so velta-cli and the desktop program agree.
std::string ChooseArchiveUrl(const ArchiveUrlSources& sources);

// Throws ArchiveError (CannotOpen, NewerSchema, ...) with a message naming the archive.
std::unique_ptr<Archive> OpenArchive(const std::string& url, OpenMode mode);

}  // namespace archive

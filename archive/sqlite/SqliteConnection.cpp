/*
 * Opens a SQLite database file, sets the options the connection needs, and turns SQLite result
 * codes into ArchiveError with advice for the user. The constructor either leaves an open handle
 * that the destructor closes or throws with the handle closed. Execute reports its failures
 * through Fail, which always throws.
 */
#include "archive/sqlite/SqliteConnection.h"

#include <filesystem>
#include <system_error>

namespace archive {

namespace {

// Long enough that writers queued behind a large import still get their turn.
constexpr int kBusyTimeoutMs = 120'000;

using Kind = ArchiveError::Kind;

// Makes every missing folder above the file. A bare file name such as a.db has no parent path, so
// nothing is made; a folder that exists already is no error.
void MakeFolder(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        throw ArchiveError(Kind::CannotOpen,
                           "the folder " + folder.string() +
                               " of the SQLite archive could not be made: " + error.message() +
                               "; choose another with --archive");
    }
}

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path, bool create) : path_(path) {
    // Checked before opening so that a missing file is reported as NotFound; SQLite itself would
    // answer SQLITE_CANTOPEN, which Fail maps to CannotOpen.
    if (!create && !std::filesystem::exists(path)) {
        throw ArchiveError(Kind::NotFound, "there is no SQLite archive at " + path +
                                               "; store a survey first (velta-cli archive add) "
                                               "or name another with --archive");
    }
    if (create) MakeFolder(path);
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    // The destructor does not run for a constructor that throws: close here.
    try {
        // A failed open usually still leaves a handle, which carries the error text that Fail
        // reads and has to be closed.
        if (code != SQLITE_OK) Fail(code);
        sqlite3_extended_result_codes(db_, 1);
        // SQLite quietly opens a file it may not write read-only; a writer must hear it now.
        if (create && sqlite3_db_readonly(db_, "main") == 1) Fail(SQLITE_READONLY);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        // SQLite leaves foreign keys off on a new connection by default, and the schema's ON
        // DELETE CASCADE rules would then do nothing.
        Execute("PRAGMA foreign_keys = ON");
    } catch (...) {
        sqlite3_close_v2(db_);
        throw;
    }
}

SqliteConnection::~SqliteConnection() { sqlite3_close_v2(db_); }

void SqliteConnection::Execute(std::string_view sql) {
    // Copied because a string_view need not end in a null character, which sqlite3_exec requires.
    // The text may hold several statements; they run in order up to the first failure.
    const int code = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK) Fail(code);
}

void SqliteConnection::Fail(int code) const {
    // Without a handle, as when SQLite could not allocate one, there is only the generic text for
    // the code.
    const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    const std::string archive = Describe();
    // The low byte is the primary code: SQLITE_IOERR_READ is 266, that is 10 + 256, and 266 & 0xff
    // gives 10, SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            // The two minutes in the text repeat kBusyTimeoutMs, 120,000 ms; change them together.
            throw ArchiveError(Kind::Busy, "the " + archive +
                                               " stayed locked by another program for two "
                                               "minutes; nothing was changed: try again later");
        case SQLITE_FULL:
            throw ArchiveError(Kind::Full, "the disk holding the " + archive +
                                               " is full; nothing was changed: free some space "
                                               "and try again");
        case SQLITE_READONLY:
        case SQLITE_PERM:
            throw ArchiveError(Kind::ReadOnly, "the " + archive +
                                                   " cannot be written (read-only file, folder "
                                                   "or disk); nothing was changed: make it "
                                                   "writable or choose another with --archive");
        case SQLITE_NOTADB:
            throw ArchiveError(Kind::CannotOpen, path_ +
                                                     " is not an archive (no SQLite database); "
                                                     "choose another with --archive");
        case SQLITE_CANTOPEN:
            throw ArchiveError(Kind::CannotOpen, "the " + archive + " could not be opened (" +
                                                     reason +
                                                     "); check the path and its permissions");
        case SQLITE_CORRUPT:
            throw ArchiveError(Kind::Storage, "the " + archive + " is damaged (" + reason +
                                                  "); restore it from a backup copy");
        case SQLITE_IOERR:
            throw ArchiveError(Kind::Storage, "the " + archive + " could not be read or written (" +
                                                  reason +
                                                  "); nothing was changed: check the disk");
        default:
            throw ArchiveError(Kind::Storage,
                               "the " + archive + " failed (" + reason + "); nothing was changed");
    }
}

}  // namespace archive

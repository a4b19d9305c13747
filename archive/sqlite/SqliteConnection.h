// An open SQLite database file with the settings every archive connection uses (WAL, a busy
// time-out, foreign keys), and the mapping of SQLite's failures to ArchiveError.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "archive/Archive.h"

namespace archive {

class SqliteConnection {
  public:
    SqliteConnection(const std::string& path, bool create);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return db_; }
    const std::string& path() const { return path_; }
    std::string Describe() const { return "SQLite archive " + path_; }

    // Runs SQL without parameters (fixed statements of the program only).
    void Execute(std::string_view sql);

    // The error for SQLite result `code` of the last call, worded for the user.
    [[noreturn]] void Fail(int code) const;

  private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

}  // namespace archive

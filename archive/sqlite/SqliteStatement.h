// A prepared SQLite statement: values are always bound, never written into the SQL text.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace archive {

class SqliteConnection;

class SqliteStatement {
  public:
    SqliteStatement(SqliteConnection& connection, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1, as in the SQL's "?" order.
    SqliteStatement& Bind(int index, std::int64_t value);
    SqliteStatement& Bind(int index, double value);
    SqliteStatement& Bind(int index, std::string_view text);
    SqliteStatement& Bind(int index, const std::optional<double>& value);
    SqliteStatement& BindBlob(int index, const std::optional<std::string>& bytes);

    // True while a row is there to read; false when done. Throws ArchiveError on failure.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();
    // Clears the bindings' results for the next run with new values.
    void Reset();

    std::int64_t Integer(int column) const;
    double Real(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;
    std::optional<std::string> Blob(int column) const;

  private:
    SqliteConnection& connection_;
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace archive

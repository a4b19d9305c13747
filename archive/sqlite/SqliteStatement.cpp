/*
 * Wraps one sqlite3_stmt from preparing to finalizing. A caller binds the parameters, steps
 * through the rows and reads columns of the current row, then resets before binding again, since
 * SQLite refuses new bindings on a statement that was stepped and not reset. Failure codes go to
 * the connection's Fail, and the connection must outlive the statement, which keeps a reference to
 * it.
 */
#include "archive/sqlite/SqliteStatement.h"

#include <climits>

#include "archive/sqlite/SqliteConnection.h"

namespace archive {

SqliteStatement::SqliteStatement(SqliteConnection& connection, std::string_view sql)
    : connection_(connection) {
    const int code = sqlite3_prepare_v2(connection.handle(), sql.data(),
                                        static_cast<int>(sql.size()), &statement_, nullptr);
    if (code != SQLITE_OK) connection_.Fail(code);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(statement_); }

SqliteStatement& SqliteStatement::Bind(int index, std::int64_t value) {
    const int code = sqlite3_bind_int64(statement_, index, value);
    if (code != SQLITE_OK) connection_.Fail(code);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, double value) {
    const int code = sqlite3_bind_double(statement_, index, value);
    if (code != SQLITE_OK) connection_.Fail(code);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so the view need not live until Step.
    const int code = sqlite3_bind_text64(statement_, index, text.data(), text.size(),
                                         SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK) connection_.Fail(code);
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, const std::optional<double>& value) {
    if (value) return Bind(index, *value);
    const int code = sqlite3_bind_null(statement_, index);
    if (code != SQLITE_OK) connection_.Fail(code);
    return *this;
}

SqliteStatement& SqliteStatement::BindBlob(int index, const std::optional<std::string>& bytes) {
    // An empty string is bound as a blob of length zero, so it stays distinct from nullopt, which
    // becomes NULL.
    const int code = bytes ? sqlite3_bind_blob64(statement_, index, bytes->data(), bytes->size(),
                                                 SQLITE_TRANSIENT)
                           : sqlite3_bind_null(statement_, index);
    if (code != SQLITE_OK) connection_.Fail(code);
    return *this;
}

bool SqliteStatement::Step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // The reset ends the failed run; the code was saved before it, so Fail still gets the step's
    // own error.
    sqlite3_reset(statement_);
    connection_.Fail(code);
}

void SqliteStatement::Run() {
    while (Step()) {
    }
}

void SqliteStatement::Reset() { sqlite3_reset(statement_); }

// Columns count from 0, unlike parameters.
std::int64_t SqliteStatement::Integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double SqliteStatement::Real(int column) const { return sqlite3_column_double(statement_, column); }

std::string SqliteStatement::Text(int column) const {
    // The text call comes first because it may convert the value to UTF-8; the byte count is then
    // that of the converted text.
    const auto* text = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), size);
}

bool SqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::optional<std::string> SqliteStatement::Blob(int column) const {
    // The type is asked before the value is read, as SQLite leaves it undefined after a
    // conversion.
    if (IsNull(column)) return std::nullopt;
    const void* bytes = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

}  // namespace archive

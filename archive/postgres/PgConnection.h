// One libpq connection, opened from a connection URI or keyword string exactly as libpq reads
// it, so service files, ~/.pgpass, PGPASSFILE and sslmode work as for any libpq program.
// Every statement goes through PQexecParams with its values bound as parameters. Failures
// come as ArchiveError with a one-line message.
#pragma once

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/Archive.h"

namespace archive {

// A bound value; no value is SQL NULL. Binary values go as bytes (bytea), others as text.
struct PgParam {
    std::optional<std::string> value;
    bool binary = false;
};
using PgParams = std::vector<PgParam>;

PgParam Bind(std::string_view text);
PgParam Bind(long long value);
// The shortest text that reads back as the same double.
PgParam Bind(double value);
PgParam Bind(const std::optional<double>& value);
PgParam BindBytes(const std::optional<std::string>& bytes);
// An array value (text[], double precision[], …) of these elements; no value is NULL.
PgParam BindArray(const std::vector<std::optional<std::string>>& elements);

class PgResult {
  public:
    explicit PgResult(PGresult* result) : result_(result, &PQclear) {}

    const PGresult* get() const { return result_.get(); }
    int rows() const { return PQntuples(result_.get()); }
    bool IsNull(int row, int column) const;
    std::string Text(int row, int column) const;
    long long Integer(int row, int column) const;
    double Number(int row, int column) const;
    std::optional<double> OptionalNumber(int row, int column) const;
    std::optional<std::string> OptionalBytes(int row, int column) const;  // bytea

  private:
    std::unique_ptr<PGresult, decltype(&PQclear)> result_;
};

class PgConnection {
  public:
    // Throws ArchiveError(CannotOpen) when the server cannot be reached or refuses the login.
    explicit PgConnection(const std::string& url);

    // "PostgreSQL archive DB on HOST", for messages; never the password.
    const std::string& Describe() const { return description_; }
    bool InTransaction() const;
    // Inside a transaction that a failed statement has spoilt.
    bool TransactionFailed() const;

    PgResult Exec(const std::string& sql, const PgParams& params = {});
    // Hands the rows to `take` one at a time as they arrive, so a large result is never held.
    void ForEachRow(const std::string& sql, const PgParams& params,
                    const std::function<void(const PgResult& row)>& take);
    // Streams `rows` (COPY text format, one line each) into `copyStatement` (COPY … FROM STDIN).
    void CopyIn(const std::string& copyStatement, std::string_view rows);

    // The text's COPY escape: backslash, tab, newline and carriage return.
    static std::string CopyEscape(std::string_view text);

  private:
    [[noreturn]] void Fail(const PGresult* result) const;
    void DrainResults();

    std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
    std::string description_;
};

}  // namespace archive

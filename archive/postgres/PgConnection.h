// One libpq connection, opened from a connection URI or keyword string exactly as libpq reads
// it, so service files, ~/.pgpass, PGPASSFILE and sslmode work as for any libpq program.
// Every statement goes through PQexecParams with its values bound as parameters.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/postgres/PgError.h"

namespace velta::pg {

// A bound value in text form; nullopt is SQL NULL.
using PgParam = std::optional<std::string>;
using PgParams = std::vector<PgParam>;

PgParam Bind(std::string_view text);
PgParam Bind(long long value);
// Shortest text that reads back as the same double.
PgParam Bind(double value);
PgParam BindOptional(const std::optional<double>& value);

class PgResult {
  public:
    explicit PgResult(PGresult* result) : result_(result, &PQclear) {}

    const PGresult* get() const { return result_.get(); }

    int rows() const { return PQntuples(result_.get()); }
    bool isNull(int row, int column) const;
    std::string text(int row, int column) const;
    long long integer(int row, int column) const;
    double number(int row, int column) const;
    std::optional<double> optionalNumber(int row, int column) const;

  private:
    std::unique_ptr<PGresult, decltype(&PQclear)> result_;
};

class PgConnection {
  public:
    // Throws PgError(ConnectionRefused) with a one-line message.
    explicit PgConnection(const std::string& url);

    PgResult exec(const std::string& sql, const PgParams& params = {});
    // Streams `rows` (COPY text format, one line each) into `copyStatement` (COPY ... FROM STDIN).
    void copyIn(const std::string& copyStatement, const std::string& rows);

    // The text's COPY text-format escape (backslash, tab, newline, carriage return).
    static std::string CopyEscape(std::string_view text);

  private:
    [[noreturn]] void fail(const PGresult* result) const;

    std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
};

}  // namespace velta::pg

/*
 * Wraps one libpq connection: values are turned into text or bytea parameters, statements are run,
 * and the text results are parsed back into C++ types. Parameters built by the Bind functions pass
 * through BoundParams into libpq's parallel arrays, while bulk rows go through COPY instead.
 * Failures after connecting end in Fail, which picks an ArchiveError kind from the SQLSTATE and
 * puts the connection's description in the message. Statements share the one connection, so the
 * results of one must be read to the end before the next starts.
 */
#include "archive/postgres/PgConnection.h"

#include <algorithm>
#include <charconv>

namespace archive {

namespace {

using Kind = ArchiveError::Kind;

// A null text gives an empty string, and a text without a newline is kept whole because find then
// returns npos.
std::string FirstLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// Class 08 (connection exception) and the shutdown states of class 57.
bool IsServerGone(const std::string& state) {
    return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

// Fail tests for a lost connection before calling this, so those states don't reach it. For
// example, 23505 (a duplicate key) starts with 23 and becomes Refused, while a syntax error,
// 42601, falls through to Storage.
Kind KindOf(const std::string& state) {
    if (state.starts_with("23")) return Kind::Refused;  // a constraint
    if (state == "53100") return Kind::Full;
    if (state == "25006" || state == "42501") return Kind::ReadOnly;
    if (state == "55P03" || state == "40001" || state == "40P01") return Kind::Busy;
    return Kind::Storage;
}

std::string Message(Kind kind, const std::string& archive, const std::string& detail) {
    switch (kind) {
        case Kind::Refused:
            return "the " + archive + " refused the change (" + detail + "); nothing was changed";
        case Kind::Full:
            return "the server of the " + archive + " has no space left (" + detail +
                   "); nothing was changed: ask its administrator to free some";
        case Kind::ReadOnly:
            return "the " + archive + " cannot be written by this role (" + detail +
                   "); nothing was changed: ask its administrator for write rights";
        case Kind::Busy:
            return "the " + archive +
                   " stayed locked by another writer for two minutes; nothing was changed: try "
                   "again later";
        default:
            return "the " + archive + " failed (" + detail + "); nothing was changed";
    }
}

// libpq reports a Unix socket as its directory, hence the test for a leading slash. Database
// "team" on host db1 and port 5432 reads: PostgreSQL archive "team" on db1:5432.
std::string DescribeConnection(PGconn* conn) {
    const std::string host = PQhost(conn) != nullptr ? PQhost(conn) : "";
    return "PostgreSQL archive \"" + std::string(PQdb(conn)) + "\" on " +
           (host.starts_with('/') ? "the local socket in " + host : host + ":" + PQport(conn));
}

// Replaces libpq's default processor, which prints server notices to stderr.
void IgnoreNotice(void*, const char*) {}

// The parameter arrays libpq takes, pointing into `params`.
struct BoundParams {
    // Nothing is copied, so `params` must stay alive and unchanged until libpq has taken the
    // arrays. A null pointer is how libpq is told SQL NULL; an empty string keeps a real pointer
    // and stays an empty value.
    explicit BoundParams(const PgParams& params) {
        for (const PgParam& param : params) {
            values.push_back(param.value ? param.value->data() : nullptr);
            lengths.push_back(param.value ? static_cast<int>(param.value->size()) : 0);
            formats.push_back(param.binary ? 1 : 0);
        }
    }
    int count() const { return static_cast<int>(values.size()); }

    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

}  // namespace

PgParam Bind(std::string_view text) { return {std::string(text)}; }

PgParam Bind(long long value) { return {std::to_string(value)}; }

PgParam Bind(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return {std::string(buffer, result.ptr)};
}

PgParam Bind(const std::optional<double>& value) { return value ? Bind(*value) : PgParam{}; }

PgParam BindBytes(const std::optional<std::string>& bytes) { return {bytes, true}; }

// Builds a PostgreSQL array literal: the elements a"b, no value and an empty string give
// {"a\"b",NULL,""}. Quoting each present element keeps commas and braces literal, and keeps the
// text NULL distinct from a missing value.
PgParam BindArray(const std::vector<std::optional<std::string>>& elements) {
    std::string literal = "{";
    for (const std::optional<std::string>& element : elements) {
        if (literal.size() > 1) literal += ',';
        if (!element) {
            literal += "NULL";
            continue;
        }
        literal += '"';
        for (char c : *element) {
            if (c == '"' || c == '\\') literal += '\\';
            literal += c;
        }
        literal += '"';
    }
    return {literal + "}"};
}

bool PgResult::IsNull(int row, int column) const {
    return PQgetisnull(result_.get(), row, column) != 0;
}

std::string PgResult::Text(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(result_.get(), row, column)));
}

// from_chars leaves the value at 0 when there are no digits to read, and a NULL field has empty
// text, so NULL also reads as 0. Check IsNull first where the two differ.
long long PgResult::Integer(int row, int column) const {
    long long value = 0;
    const char* begin = PQgetvalue(result_.get(), row, column);
    std::from_chars(begin, begin + PQgetlength(result_.get(), row, column), value);
    return value;
}

double PgResult::Number(int row, int column) const {
    double value = 0;
    const char* begin = PQgetvalue(result_.get(), row, column);
    std::from_chars(begin, begin + PQgetlength(result_.get(), row, column), value);
    return value;
}

std::optional<double> PgResult::OptionalNumber(int row, int column) const {
    if (IsNull(row, column)) return std::nullopt;
    return Number(row, column);
}

// Results are requested in text format, so bytea arrives escaped and has to be decoded. The
// decoded length is used because the bytes may contain zeros.
std::optional<std::string> PgResult::OptionalBytes(int row, int column) const {
    if (IsNull(row, column)) return std::nullopt;
    std::size_t length = 0;
    unsigned char* bytes = PQunescapeBytea(
        reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row, column)), &length);
    if (bytes == nullptr) throw ArchiveError(Kind::Storage, "out of memory reading the archive");
    std::string value(reinterpret_cast<const char*>(bytes), length);
    PQfreemem(bytes);
    return value;
}

// A failed login still yields a connection object, which holds the error text; null means only
// that memory ran out. conn_ owns the object before the checks, so a throw below still closes it.
PgConnection::PgConnection(const std::string& url) : conn_(PQconnectdb(url.c_str()), &PQfinish) {
    if (conn_ == nullptr) {
        throw ArchiveError(Kind::CannotOpen, "out of memory connecting to the PostgreSQL archive");
    }
    // Must come before the general check, which would also match this case and report CannotOpen.
    if (PQstatus(conn_.get()) != CONNECTION_OK && PQconnectionNeedsPassword(conn_.get())) {
        throw ArchiveError(Kind::NeedsPassword,
                           "cannot connect to the PostgreSQL archive (" +
                               FirstLine(PQerrorMessage(conn_.get())) +
                               "): the server wants a password; enter it when asked, or add it "
                               "to ~/.pgpass");
    }
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
        throw ArchiveError(Kind::CannotOpen,
                           "cannot connect to the PostgreSQL archive (" +
                               FirstLine(PQerrorMessage(conn_.get())) +
                               "); check that the server is running and that the URL, service "
                               "name or ~/.pgpass entry are right");
    }
    PQsetNoticeProcessor(conn_.get(), &IgnoreNotice, nullptr);
    description_ = DescribeConnection(conn_.get());
}

// Everything but idle counts, including a failed transaction and the unknown state libpq reports
// for a broken connection.
bool PgConnection::InTransaction() const {
    return PQtransactionStatus(conn_.get()) != PQTRANS_IDLE;
}

bool PgConnection::TransactionFailed() const {
    return PQtransactionStatus(conn_.get()) == PQTRANS_INERROR;
}

// A null result needs no test of its own: PQresultStatus reports it as a fatal error, which leads
// to Fail.
PgResult PgConnection::Exec(const std::string& sql, const PgParams& params) {
    const BoundParams bound(params);
    PgResult result(PQexecParams(conn_.get(), sql.c_str(), bound.count(), nullptr,
                                 bound.values.data(), bound.lengths.data(), bound.formats.data(),
                                 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result.get());
    return result;
}

void PgConnection::ForEachRow(const std::string& sql, const PgParams& params,
                              const std::function<void(const PgResult& row)>& take) {
    const BoundParams bound(params);
    if (PQsendQueryParams(conn_.get(), sql.c_str(), bound.count(), nullptr, bound.values.data(),
                          bound.lengths.data(), bound.formats.data(), 0) != 1) {
        Fail(nullptr);
    }
    // Takes effect only between sending the query and fetching its first result.
    PQsetSingleRowMode(conn_.get());
    for (PGresult* next; (next = PQgetResult(conn_.get())) != nullptr;) {
        PgResult row(next);
        const ExecStatusType status = PQresultStatus(row.get());
        if (status == PGRES_SINGLE_TUPLE) {
            try {
                take(row);
            } catch (...) {
                // The unread rows are discarded so the connection can take another statement, then
                // the callback's exception goes on unchanged. `take` itself must not run
                // statements here, as results are still pending.
                DrainResults();
                throw;
            }
        } else if (status != PGRES_TUPLES_OK) {
            // `row` owns the failed result, so its error stays readable after the rest is drained.
            DrainResults();
            Fail(row.get());
        }
    }
}

void PgConnection::CopyIn(const std::string& copyStatement, std::string_view rows) {
    PgResult start(PQexec(conn_.get(), copyStatement.c_str()));
    if (PQresultStatus(start.get()) != PGRES_COPY_IN) Fail(start.get());
    constexpr std::size_t kChunk = 1 << 20;
    // Pieces may end in the middle of a row, since COPY treats the data as one stream. 2,500,000
    // bytes go as two pieces of 1,048,576 and one of 402,848.
    for (std::size_t at = 0; at < rows.size(); at += kChunk) {
        const std::size_t length = std::min(kChunk, rows.size() - at);
        if (PQputCopyData(conn_.get(), rows.data() + at, static_cast<int>(length)) != 1) break;
    }
    PQputCopyEnd(conn_.get(), nullptr);
    // The copy's own result, then the end of the exchange.
    std::optional<PgResult> failed;
    // Reads on until null even after a failure, keeping the first one, so that no result is left
    // pending when Fail throws.
    for (PGresult* next; (next = PQgetResult(conn_.get())) != nullptr;) {
        PgResult result(next);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && !failed)
            failed.emplace(std::move(result));
    }
    if (failed) Fail(failed->get());
    if (PQstatus(conn_.get()) == CONNECTION_BAD) Fail(nullptr);
}

// Apply to each field before joining, since escaping a whole line would also escape its
// separators. Doubling the backslash keeps a field holding \N from being read as NULL.
std::string PgConnection::CopyEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

void PgConnection::DrainResults() {
    while (PGresult* rest = PQgetResult(conn_.get())) PQclear(rest);
}

// Pass null when there is no result to inspect; the state is then empty, so the failure is
// reported as ConnectionLost with the connection's own message.
void PgConnection::Fail(const PGresult* result) const {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string sqlState = state != nullptr ? state : "";
    std::string detail = FirstLine(result != nullptr ? PQresultErrorMessage(result) : nullptr);
    if (detail.empty()) detail = FirstLine(PQerrorMessage(conn_.get()));
    // Drops the severity prefix, eight characters with its two spaces, because the detail is
    // placed inside a longer sentence.
    if (detail.starts_with("ERROR:  ")) detail.erase(0, 8);
    // No SQL state: libpq itself failed, which means the connection broke under it (the
    // status may still say OK until libpq next reads from it).
    if (PQstatus(conn_.get()) == CONNECTION_BAD || sqlState.empty() || IsServerGone(sqlState)) {
        throw ArchiveError(Kind::ConnectionLost,
                           "the connection to the " + description_ + " was lost (" + detail +
                               "); nothing of this change was stored: run the command again once "
                               "the server is back");
    }
    const Kind kind = KindOf(sqlState);
    throw ArchiveError(kind, Message(kind, description_, detail));
}

}  // namespace archive

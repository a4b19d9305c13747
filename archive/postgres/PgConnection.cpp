#include "archive/postgres/PgConnection.h"

#include <algorithm>
#include <charconv>

namespace velta::pg {
namespace {

std::string FirstLine(const char* text) {
    std::string line = text != nullptr ? text : "";
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// SQL states that mean "run the transaction again": a serialization failure or a deadlock.
bool IsRetryable(const std::string& state) { return state == "40001" || state == "40P01"; }

// Class 08 (connection exception) and the shutdown states of class 57.
bool IsServerGone(const std::string& state) {
    return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

void IgnoreNotice(void*, const char*) {}

}  // namespace

PgParam Bind(std::string_view text) { return std::string(text); }

PgParam Bind(long long value) { return std::to_string(value); }

PgParam Bind(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

PgParam BindOptional(const std::optional<double>& value) {
    return value ? Bind(*value) : PgParam{};
}

bool PgResult::isNull(int row, int column) const {
    return PQgetisnull(result_.get(), row, column) != 0;
}

std::string PgResult::text(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       PQgetlength(result_.get(), row, column));
}

long long PgResult::integer(int row, int column) const {
    long long value = 0;
    const char* begin = PQgetvalue(result_.get(), row, column);
    std::from_chars(begin, begin + PQgetlength(result_.get(), row, column), value);
    return value;
}

double PgResult::number(int row, int column) const {
    double value = 0;
    const char* begin = PQgetvalue(result_.get(), row, column);
    std::from_chars(begin, begin + PQgetlength(result_.get(), row, column), value);
    return value;
}

std::optional<double> PgResult::optionalNumber(int row, int column) const {
    if (isNull(row, column)) return std::nullopt;
    return number(row, column);
}

PgConnection::PgConnection(const std::string& url) : conn_(PQconnectdb(url.c_str()), &PQfinish) {
    if (conn_ == nullptr) {
        throw PgError(PgFailure::ConnectionRefused,
                      "Cannot open the PostgreSQL archive: out of memory.");
    }
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
        throw PgError(PgFailure::ConnectionRefused,
                      "Cannot open the PostgreSQL archive (" +
                          FirstLine(PQerrorMessage(conn_.get())) +
                          "): check that the server is running and that the URL, service name "
                          "or ~/.pgpass entry are right.");
    }
    PQsetNoticeProcessor(conn_.get(), &IgnoreNotice, nullptr);
}

PgResult PgConnection::exec(const std::string& sql, const PgParams& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const PgParam& param : params) values.push_back(param ? param->c_str() : nullptr);
    PgResult result(PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0));
    ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(result.get());
    return result;
}

void PgConnection::copyIn(const std::string& copyStatement, const std::string& rows) {
    PgResult start(PQexec(conn_.get(), copyStatement.c_str()));
    if (PQresultStatus(start.get()) != PGRES_COPY_IN) fail(start.get());
    constexpr std::size_t kChunk = 1 << 20;
    for (std::size_t at = 0; at < rows.size(); at += kChunk) {
        std::size_t length = std::min(kChunk, rows.size() - at);
        if (PQputCopyData(conn_.get(), rows.data() + at, static_cast<int>(length)) != 1) break;
    }
    PQputCopyEnd(conn_.get(), nullptr);
    // The copy's own result, then the end of the exchange.
    for (PGresult* next; (next = PQgetResult(conn_.get())) != nullptr;) {
        PgResult result(next);
        if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) fail(result.get());
    }
    if (PQstatus(conn_.get()) == CONNECTION_BAD) fail(nullptr);
}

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

void PgConnection::fail(const PGresult* result) const {
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    std::string sqlState = state != nullptr ? state : "";
    std::string detail = FirstLine(result != nullptr ? PQresultErrorMessage(result) : nullptr);
    if (detail.empty()) detail = FirstLine(PQerrorMessage(conn_.get()));
    if (PQstatus(conn_.get()) == CONNECTION_BAD || IsServerGone(sqlState)) {
        throw PgError(PgFailure::ConnectionLost,
                      "The connection to the PostgreSQL archive was lost (" + detail +
                          "); nothing of this change was stored: run the command again once the "
                          "server is back.",
                      sqlState);
    }
    if (IsRetryable(sqlState)) throw PgError(PgFailure::Serialization, detail, sqlState);
    throw PgError(PgFailure::Statement, "The PostgreSQL archive refused a change (" + detail + ").",
                  sqlState);
}

}  // namespace velta::pg

// Failures of the PostgreSQL archive, sorted by what the caller does about them: a refused
// connection or a lost server is told to the user, a serialization failure is retried.
#pragma once

#include <stdexcept>
#include <string>

namespace velta::pg {

enum class PgFailure {
    ConnectionRefused,  // the server could not be reached or refused the login
    ConnectionLost,     // the server went away while we were talking to it
    Serialization,      // a concurrent transaction won; running ours again succeeds
    NewerSchema,        // the database was made by a newer program
    Statement,          // any other refusal of a statement (a constraint, a type)
};

class PgError : public std::runtime_error {
  public:
    PgError(PgFailure failure, const std::string& message, std::string sqlState = {})
        : std::runtime_error(message), failure_(failure), sqlState_(std::move(sqlState)) {}

    PgFailure failure() const { return failure_; }
    const std::string& sqlState() const { return sqlState_; }

  private:
    PgFailure failure_;
    std::string sqlState_;
};

}  // namespace velta::pg

#include "archive/postgres/PgTransaction.h"

#include <chrono>
#include <random>
#include <thread>

namespace velta::pg {
namespace {

// Generous: a busy team archive may need several rounds, and each round is short.
constexpr int kMaxAttempts = 200;

void RollBackQuietly(PgConnection& connection) {
    try {
        connection.exec("ROLLBACK");
    } catch (const PgError&) {
        // The original failure is what the user needs to hear about.
    }
}

// Random back-off, growing with the attempt, so that the same writers do not collide again.
void BackOff(int attempt) {
    static thread_local std::minstd_rand random{std::random_device{}()};
    std::uniform_int_distribution<int> milliseconds(1, 5 + std::min(attempt, 20) * 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds(random)));
}

}  // namespace

void RunInTransaction(PgConnection& connection, const std::function<void()>& work,
                      Isolation isolation) {
    const char* begin = isolation == Isolation::Serializable
                            ? "BEGIN ISOLATION LEVEL SERIALIZABLE"
                            : "BEGIN ISOLATION LEVEL READ COMMITTED";
    for (int attempt = 1;; ++attempt) {
        connection.exec(begin);
        try {
            work();
            connection.exec("COMMIT");
            return;
        } catch (const PgError& error) {
            if (error.failure() == PgFailure::ConnectionLost) throw;
            RollBackQuietly(connection);
            if (error.failure() != PgFailure::Serialization || attempt == kMaxAttempts) throw;
        } catch (...) {
            RollBackQuietly(connection);
            throw;
        }
        BackOff(attempt);
    }
}

}  // namespace velta::pg

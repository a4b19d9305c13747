/*
 * Gives each test a PostgreSQL database of its own: the constructor creates it through an admin
 * connection to the postgres database, and the destructor drops it the same way. The server folder
 * is kept from creation to drop, so both reach the same server through ServerUrl.
 */
#include "archive/postgres/tests/PgTestServer.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "archive/postgres/PgConnection.h"

namespace archive::testing {
namespace {

// Database names are identifiers, which cannot be bound: quote them the server's way.
std::string QuotedIdentifier(const std::string& name) {
    std::string quoted = "\"";
    // A quote inside the name is doubled, so a"b becomes "a""b".
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string UniqueName() {
    static std::atomic<int> counter{0};
    // The process id separates test programs running at once and the atomic counter separates
    // databases within one, so process 41's second name ends in _41_2.
    return "velta_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

}  // namespace

std::string FixtureServerDir() {
    const char* dir = std::getenv("VELTA_PG_TEST_DIR");
    if (dir == nullptr || *dir == '\0') {
        throw std::runtime_error(
            "VELTA_PG_TEST_DIR is not set: run the test through ctest, which "
            "starts the private PostgreSQL server");
    }
    return dir;
}

std::string ServerUrl(const std::string& serverDir, const std::string& database) {
    return "postgresql:///" + database + "?host=" + serverDir +
           "&user=velta&passfile=" + serverDir + "/pgpass";
}

bool RunServerScript(const std::string& action, const std::string& serverDir) {
    const std::string command = std::string("bash '") + VELTA_PG_SERVER_SCRIPT + "' " + action +
                                " '" + serverDir + "' >/dev/null";
    return std::system(command.c_str()) == 0;
}

ScratchDatabase::ScratchDatabase(std::string serverDir, const std::string& options)
    : serverDir_(std::move(serverDir)), name_(UniqueName()) {
    PgConnection admin(ServerUrl(serverDir_, "postgres"));
    admin.Exec("CREATE DATABASE " + QuotedIdentifier(name_) + " " + options);
}

ScratchDatabase::~ScratchDatabase() {
    try {
        PgConnection admin(ServerUrl(serverDir_, "postgres"));
        // FORCE ends sessions still connected to the database, which would otherwise make the drop
        // fail.
        admin.Exec("DROP DATABASE IF EXISTS " + QuotedIdentifier(name_) + " WITH (FORCE)");
    } catch (const ArchiveError&) {
        // A test that stopped its server leaves nothing to drop.
    }
}

}  // namespace archive::testing

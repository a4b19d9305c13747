// The private server the CTest fixture runs (scripts/pg-test-server.sh), and a database of its
// own for each test so that tests running at once do not see each other.
#pragma once

#include <string>

namespace archive::testing {

// The fixture's server folder (VELTA_PG_TEST_DIR); the test fails when it is missing.
std::string FixtureServerDir();

// libpq's URI for `database` on the server in `serverDir`, the password from its pgpass file.
std::string ServerUrl(const std::string& serverDir, const std::string& database);

// Runs scripts/pg-test-server.sh ACTION DIR; true when it succeeded.
bool RunServerScript(const std::string& action, const std::string& serverDir);

class ScratchDatabase {
  public:
    // `options` follow CREATE DATABASE name (a collation, say).
    explicit ScratchDatabase(std::string serverDir = FixtureServerDir(),
                             const std::string& options = "");
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    const std::string& name() const { return name_; }
    std::string url() const { return ServerUrl(serverDir_, name_); }

  private:
    std::string serverDir_;
    std::string name_;
};

}  // namespace archive::testing

// The archive's shared tests on PostgreSQL: each test gets a database of its own on the
// private server.
#include "archive/postgres/PgConnection.h"
#include "archive/postgres/tests/PgTestServer.h"
#include "archive/tests/ArchiveContract.h"

namespace archive::testing {
namespace {

class PostgresScratch final : public ScratchArchive {
  public:
    std::string Url() const override { return database_.url(); }

    void StampSchemaVersion(int version) override {
        PgConnection connection(database_.url());
        connection.Exec("UPDATE archive_schema SET version = $1", {Bind(version + 0LL)});
    }

    void RevertToFirstSchema() override {
        PgConnection connection(database_.url());
        connection.Exec("ALTER TABLE surveys DROP COLUMN measurement_count");
        connection.Exec("DROP INDEX surveys_by_date, surveys_by_operator, jobs_by_name_bytes");
        connection.Exec("UPDATE archive_schema SET version = 1");
    }

  private:
    ScratchDatabase database_;
};

INSTANTIATE_TEST_SUITE_P(Postgres, ArchiveContract,
                         ::testing::Values(ArchiveBackend{
                             "Postgres", [] { return std::make_unique<PostgresScratch>(); }}),
                         BackendName);

}  // namespace
}  // namespace archive::testing

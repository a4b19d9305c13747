/*
 * Checks against a live server how RunInTransaction treats a failing piece of work: a
 * serialization failure runs the callback again from its start, while another error rolls back and
 * reaches the caller. Each test counts attempts and then reads the table to see what was
 * committed.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "archive/postgres/PgTransaction.h"
#include "archive/postgres/tests/PgTestServer.h"

namespace velta::pg {
namespace {

using testing::ScratchDatabase;

TEST(PgTransactionTest, ASerializationFailureRunsTheWorkAgainAndNoUpdateIsLost) {
    ScratchDatabase database;
    PgConnection writer(database.url());
    PgConnection rival(database.url());
    writer.exec("CREATE TABLE counter (n integer NOT NULL)");
    writer.exec("INSERT INTO counter VALUES (0)");

    int attempts = 0;
    RunInTransaction(writer, [&] {
        ++attempts;
        const long long seen = writer.exec("SELECT n FROM counter").integer(0, 0);
        // The rival commits between our read and our write, once.
        if (attempts == 1) rival.exec("UPDATE counter SET n = n + 1");
        // On attempt 1 seen is 0 while the rival has already committed 1, so this write fails;
        // attempt 2 reads 1 and writes 2. A lost update would leave 1.
        writer.exec("UPDATE counter SET n = $1", {Bind(seen + 1)});
    });

    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(rival.exec("SELECT n FROM counter").integer(0, 0), 2);
}

TEST(PgTransactionTest, AnyOtherFailureRollsEverythingBackAndReachesTheCaller) {
    ScratchDatabase database;
    PgConnection connection(database.url());
    connection.exec("CREATE TABLE t (n integer PRIMARY KEY)");

    int attempts = 0;
    EXPECT_THROW(RunInTransaction(connection,
                                  [&] {
                                      ++attempts;
                                      connection.exec("INSERT INTO t VALUES (1)");
                                      throw std::runtime_error("refused by a check of ours");
                                  }),
                 std::runtime_error);
    try {
        RunInTransaction(connection, [&] {
            connection.exec("INSERT INTO t VALUES (2)");
            // The duplicate key aborts the transaction, so the first 2 must vanish with it.
            connection.exec("INSERT INTO t VALUES (2)");
        });
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const PgError& error) {
        EXPECT_EQ(error.failure(), PgFailure::Statement);
    }

    EXPECT_EQ(attempts, 1);
    // Zero rows shows that neither the 1 nor the 2 was kept.
    EXPECT_EQ(connection.exec("SELECT count(*) FROM t").integer(0, 0), 0);
}

}  // namespace
}  // namespace velta::pg

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "archive/postgres/PgConnection.h"
#include "archive/postgres/tests/PgTestServer.h"

namespace velta::pg {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScratchDatabase;

PgFailure FailureOf(const std::string& url, std::string& message) {
    try {
        PgConnection connection(url);
    } catch (const PgError& error) {
        message = error.what();
        return error.failure();
    }
    ADD_FAILURE() << "connected to " << url;
    return PgFailure::Statement;
}

TEST(PgConnectionTest, RefusedConnectionsGiveOneLineThatSaysWhatToCheck) {
    const std::string dir = testing::FixtureServerDir();
    const auto wrongPassFile =
        std::filesystem::temp_directory_path() / ("velta-wrong-pgpass-" + std::to_string(getpid()));
    {
        std::ofstream out(wrongPassFile);
        out << "*:*:*:velta:not-the-password\n";
    }
    std::filesystem::permissions(
        wrongPassFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string noServer = std::filesystem::temp_directory_path() / "velta-no-server-here";
    const struct {
        const char* what;
        std::string url;
    } cases[] = {
        {"no server on the socket", "postgresql:///postgres?host=" + noServer + "&user=velta"},
        {"wrong password",
         "postgresql:///postgres?host=" + dir + "&user=velta&passfile=" + wrongPassFile.string()},
        {"no password at all",
         "postgresql:///postgres?host=" + dir + "&user=velta&passfile=/nonexistent"},
        {"unknown database", testing::ServerUrl(dir, "no_such_database")},
        {"not a URL libpq knows", "postgresql://[broken"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(FailureOf(c.url, message), PgFailure::ConnectionRefused) << c.what;
        EXPECT_THAT(message, HasSubstr("Cannot open the PostgreSQL archive")) << c.what;
        EXPECT_THAT(message, HasSubstr("check that the server is running")) << c.what;
        EXPECT_THAT(message, Not(HasSubstr("\n"))) << c.what;
        EXPECT_THAT(message, Not(HasSubstr("not-the-password"))) << c.what;
    }
    std::filesystem::remove(wrongPassFile);
}

TEST(PgConnectionTest, BoundValuesArriveExactlyAsGiven) {
    ScratchDatabase database;
    PgConnection connection(database.url());
    const std::string texts[] = {"plain",
                                 "it's \"quoted\"; DROP TABLE x; --",
                                 "back\\slash",
                                 "tab\tand\nnewline",
                                 "TML-017 Ø 12,5 μm",
                                 ""};
    for (const std::string& text : texts) {
        EXPECT_EQ(connection.exec("SELECT $1::text", {Bind(text)}).text(0, 0), text);
    }
    const double numbers[] = {0.1,
                              12.7,
                              1.0 / 3.0,
                              1e-300,
                              -0.0625,
                              123456789.123456789,
                              std::numeric_limits<double>::max()};
    for (double number : numbers) {
        EXPECT_EQ(connection.exec("SELECT $1::float8", {Bind(number)}).number(0, 0), number);
    }
    PgResult nulls = connection.exec("SELECT $1::float8 IS NULL, $2::text IS NULL",
                                     {BindOptional(std::nullopt), PgParam{}});
    EXPECT_EQ(nulls.text(0, 0), "t");
    EXPECT_EQ(nulls.text(0, 1), "t");
    EXPECT_FALSE(connection.exec("SELECT $1::float8", {Bind(2.5)}).optionalNumber(0, 0) ==
                 std::nullopt);
}

TEST(PgConnectionTest, CopyInKeepsTextsWithTabsNewlinesAndBackslashes) {
    ScratchDatabase database;
    PgConnection connection(database.url());
    connection.exec("CREATE TABLE t (n integer, s text)");
    const std::string texts[] = {"a\tb", "line\nbreak\r", "C:\\gauge\\file", "\\N", "(CLR)"};
    std::string rows;
    for (int i = 0; i < 5; ++i) {
        rows += std::to_string(i) + "\t" + PgConnection::CopyEscape(texts[i]) + "\n";
    }
    rows += "5\t\\N\n";  // the COPY form of NULL, as the writer of the rows chose
    connection.copyIn("COPY t (n, s) FROM STDIN", rows);
    PgResult result = connection.exec("SELECT s FROM t ORDER BY n");
    ASSERT_EQ(result.rows(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(result.text(i, 0), texts[i]) << i;
    EXPECT_TRUE(result.isNull(5, 0));
}

TEST(PgConnectionTest, RefusedStatementsAndBadCopyRowsAreStatementFailures) {
    ScratchDatabase database;
    PgConnection connection(database.url());
    connection.exec("CREATE TABLE t (n integer PRIMARY KEY)");
    connection.exec("INSERT INTO t VALUES (1)");
    try {
        connection.exec("INSERT INTO t VALUES ($1)", {Bind(1LL)});
        FAIL() << "duplicate key accepted";
    } catch (const PgError& error) {
        EXPECT_EQ(error.failure(), PgFailure::Statement);
        EXPECT_EQ(error.sqlState(), "23505");
    }
    EXPECT_THROW(connection.copyIn("COPY t (n) FROM STDIN", "2\nnot a number\n"), PgError);
    // The connection stays usable and the failed copy left nothing.
    EXPECT_EQ(connection.exec("SELECT count(*) FROM t").integer(0, 0), 1);
}

}  // namespace
}  // namespace velta::pg

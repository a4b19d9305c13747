#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "archive/postgres/PgConnection.h"
#include "archive/postgres/tests/PgTestServer.h"

namespace archive::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Kind = ArchiveError::Kind;

TEST(PgConnectionTest, RefusedConnectionsGiveOneLineThatSaysWhatToCheck) {
    const std::string dir = FixtureServerDir();
    const auto wrongPassFile =
        std::filesystem::temp_directory_path() / ("velta-wrong-pgpass-" + std::to_string(getpid()));
    std::ofstream(wrongPassFile) << "*:*:*:velta:not-the-password\n";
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
        {"unknown database", ServerUrl(dir, "no_such_database")},
        {"unknown service", "postgresql:///postgres?service=no-such-velta-service"},
        {"not a URL libpq knows", "postgresql://[broken"},
    };
    for (const auto& c : cases) {
        try {
            PgConnection connection(c.url);
            ADD_FAILURE() << "connected: " << c.what;
        } catch (const ArchiveError& error) {
            EXPECT_EQ(error.kind(), Kind::CannotOpen) << c.what;
            const std::string message = error.what();
            EXPECT_THAT(message, HasSubstr("cannot connect to the PostgreSQL archive")) << c.what;
            EXPECT_THAT(message, HasSubstr("check that the server is running")) << c.what;
            EXPECT_THAT(message, Not(HasSubstr("\n"))) << c.what;
            EXPECT_THAT(message, Not(HasSubstr("not-the-password"))) << c.what;
        }
    }
    std::filesystem::remove(wrongPassFile);
}

// A password the server wants and ~/.pgpass does not give is a failure of its own, so a window
// can ask for it; a wrong one (above) is not.
TEST(PgConnectionTest, NoPasswordAtAllIsToldApart) {
    const std::string url =
        "postgresql:///postgres?host=" + FixtureServerDir() + "&user=velta&passfile=/nonexistent";
    try {
        PgConnection connection(url);
        ADD_FAILURE() << "connected without a password";
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.kind(), Kind::NeedsPassword);
        EXPECT_THAT(error.what(), HasSubstr("the server wants a password; enter it when asked"));
        EXPECT_THAT(error.what(), Not(HasSubstr("\n")));
    }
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
        EXPECT_EQ(connection.Exec("SELECT $1::text", {Bind(text)}).Text(0, 0), text);
    }
    const double numbers[] = {0.1,
                              12.7,
                              1.0 / 3.0,
                              1e-300,
                              -0.0625,
                              123456789.123456789,
                              std::numeric_limits<double>::max()};
    for (double number : numbers) {
        EXPECT_EQ(connection.Exec("SELECT $1::float8", {Bind(number)}).Number(0, 0), number);
    }
    const std::string bytes("FI\0\xff\r\n\\x", 8);
    EXPECT_EQ(connection.Exec("SELECT $1::bytea", {BindBytes(bytes)}).OptionalBytes(0, 0), bytes);
    PgResult nulls = connection.Exec("SELECT $1::float8, $2::bytea",
                                     {Bind(std::optional<double>()), BindBytes(std::nullopt)});
    EXPECT_EQ(nulls.OptionalNumber(0, 0), std::nullopt);
    EXPECT_EQ(nulls.OptionalBytes(0, 1), std::nullopt);
}

TEST(PgConnectionTest, CopyInKeepsTextsWithTabsNewlinesAndBackslashes) {
    ScratchDatabase database;
    PgConnection connection(database.url());
    connection.Exec("CREATE TABLE t (n integer, s text)");
    const std::string texts[] = {"a\tb", "line\nbreak\r", "C:\\gauge\\file", "\\N", "(CLR)"};
    std::string rows;
    for (int i = 0; i < 5; ++i) {
        rows += std::to_string(i) + "\t" + PgConnection::CopyEscape(texts[i]) + "\n";
    }
    connection.CopyIn("COPY t (n, s) FROM STDIN", rows);
    PgResult result = connection.Exec("SELECT s FROM t ORDER BY n");
    ASSERT_EQ(result.rows(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(result.Text(i, 0), texts[i]) << i;
}

TEST(PgConnectionTest, RowsStreamOneByOneAndAFailedStatementLeavesTheConnectionUsable) {
    ScratchDatabase database;
    PgConnection connection(database.url());
    long long sum = 0;
    int rows = 0;
    connection.ForEachRow("SELECT n FROM generate_series(1, $1::int) n", {Bind(1000LL)},
                          [&](const PgResult& row) {
                              EXPECT_EQ(row.rows(), 1);
                              sum += row.Integer(0, 0);
                              ++rows;
                          });
    EXPECT_EQ(rows, 1000);
    EXPECT_EQ(sum, 500500);

    connection.Exec("CREATE TABLE t (n integer PRIMARY KEY)");
    connection.Exec("INSERT INTO t VALUES (1)");
    try {
        connection.Exec("INSERT INTO t VALUES ($1)", {Bind(1LL)});
        ADD_FAILURE() << "duplicate key accepted";
    } catch (const ArchiveError& error) {
        EXPECT_EQ(error.kind(), Kind::Refused);
        EXPECT_THAT(error.what(), HasSubstr("duplicate key"));
    }
    EXPECT_THROW(connection.CopyIn("COPY t (n) FROM STDIN", "2\nnot a number\n"), ArchiveError);
    // A reader that gives up half way leaves the connection ready for the next statement.
    EXPECT_THROW(connection.ForEachRow("SELECT generate_series(1, 20000)", {},
                                       [](const PgResult&) { throw std::runtime_error("enough"); }),
                 std::runtime_error);
    EXPECT_EQ(connection.Exec("SELECT count(*) FROM t").Integer(0, 0), 1);
}

}  // namespace
}  // namespace archive::testing

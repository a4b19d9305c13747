// The locations and measurements files: what they accept, and every refusal naming the line and
// column of the fault.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/LocationsCsv.h"
#include "archive/MeasurementsCsv.h"

namespace archive {
namespace {

using ::testing::HasSubstr;

TEST(LocationsCsv, ReadsColumnsByTheirHeaderNamesWithQuotesAndEitherLineEnd) {
    // The input starts with a UTF-8 byte order mark, which must not become part of the first
    // column name. Row stands before file here, yet the slot reads {5, 100}, file first, because
    // columns are found by name. The blank line is skipped, the line break inside quotes is kept
    // as it is, and the second record may stop before its description.
    const std::vector<Location> locations = ParseLocationsCsv(
        "\xEF\xBB\xBFrow,location,extra,file,nominal,tmin,description\r\n"
        "100,TML-1,x,5,12.5,9.25,\"shell, \"\"north\"\"\r\nside\"\r\n"
        "\n"
        "1,TML-2,,1,0.5,0.5\n");
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0], (Location{"TML-1", {5, 100}, 12.5, 9.25, "shell, \"north\"\r\nside"}));
    EXPECT_EQ(locations[1], (Location{"TML-2", {1, 1}, 0.5, 0.5, ""}));
}

struct Refusal {
    const char* name;
    const char* csv;
    int line;
    int column;
    const char* says;
};

// This order fixes the column numbers expected in the table below: 2 is the file, 3 the row, 4 the
// nominal and 5 tmin.
constexpr char kHeader[] = "location,file,row,nominal,tmin,description\n";

const Refusal kLocationRefusals[] = {
    {"SlotTwice", "A,1,1,12,9\nB,1,1,12,9\n", 3, 3, "already the slot of A"},
    {"FileOutOfRange", "A,6,1,12,9\n", 2, 2, "out of range 1 to 5"},
    {"RowZero", "A,1,0,12,9\n", 2, 3, "out of range 1 to 100"},
    {"RowPastTheEnd", "A,1,101,12,9\n", 2, 3, "out of range 1 to 100"},
    {"TminAboveNominal", "A,1,1,12,12.5\n", 2, 5, "above the nominal"},
    {"IdTwice", "A,1,1,12,9\nB,1,2,12,9\nA,1,3,12,9\n", 4, 1, "defined twice"},
    {"NominalNotANumber", "A,1,1,12mm,9\n", 2, 4, "not a number"},
    {"TminNotANumber", "A,1,1,12,\n", 2, 5, "not a number"},
    {"FileNotWhole", "A,1.5,1,12,9\n", 2, 2, "not a whole number"},
    {"NegativeThickness", "A,1,1,-12,9\n", 2, 4, "not greater than 0"},
    {"EmptyId", ",1,1,12,9\n", 2, 1, "empty"},
    {"UnclosedQuote", "A,1,1,12,9,\"open\n", 2, 6, "never closed"},
    {"QuoteInsideField", "A,1,1,12,9,a\"b\n", 2, 6, "quote in the middle"},
    {"NoLocations", "", 2, 0, "no locations"},
};

class LocationRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(LocationRefusals, NameTheLineAndColumn) {
    const Refusal& refusal = GetParam();
    try {
        ParseLocationsCsv(std::string(kHeader) + refusal.csv);
        // Reached only when nothing was thrown. An exception of another type passes the catch
        // below and fails the test as well.
        FAIL() << "accepted";
    } catch (const CsvError& error) {
        EXPECT_EQ(error.line(), refusal.line) << error.what();
        EXPECT_EQ(error.column(), refusal.column) << error.what();
        EXPECT_THAT(error.what(), HasSubstr(refusal.says));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LocationRefusals, ::testing::ValuesIn(kLocationRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LocationsCsv, WrittenLocationsReadBackEqual) {
    // 0.1 + 0.2 is stored as 0.30000000000000004, so a writer that rounds to fewer digits would
    // fail the equality check below. The id and the description carry the characters that force
    // quoting.
    const std::vector<Location> locations = {
        {"TML \"A\", 1", {5, 100}, 0.1 + 0.2, 0.1, "line\nbreak, and \"quotes\""},
        {"B", {1, 1}, 12.5, 12.5, ""},
        {"C", {3, 7}, 1234567.125, 0.000125, "plain"},
    };
    const std::string bytes = FormatLocationsCsv(locations);
    EXPECT_THAT(bytes, HasSubstr("\nB,1,1,12.5,12.5,\n"));
    EXPECT_EQ(ParseLocationsCsv(bytes), locations);
    // An empty list gives a header alone, which ParseLocationsCsv would refuse for having no
    // locations.
    EXPECT_EQ(FormatLocationsCsv({}), "location,file,row,nominal,tmin,description\n");
}

// A table of texts is checked as the file is: the error's line is the row, its column the
// column, and problem() says what is wrong without either.
TEST(LocationsCsv, TableRowsAreCheckedLikeTheFile) {
    const std::vector<std::vector<std::string>> rows = {
        {"A", "1", "1", "12", "9", "north"}, {"B", "1", "2", "12", "9"},  // no description
    };
    EXPECT_EQ(LocationsOfRows(rows),
              (std::vector<Location>{{"A", {1, 1}, 12, 9, "north"}, {"B", {1, 2}, 12, 9, ""}}));
    // Unlike a file, a table without rows is accepted.
    EXPECT_TRUE(LocationsOfRows({}).empty());

    for (const Refusal& refusal : kLocationRefusals) {
        if (refusal.line < 2 || refusal.column == 0 ||
            std::string(refusal.csv).find('"') != std::string::npos) {
            continue;  // file-only faults: quoting, or no line at all
        }
        SCOPED_TRACE(refusal.name);
        std::vector<std::vector<std::string>> table;
        // The faulty text is cut into cells without a header, so the same refusals can be replayed
        // on a table.
        CsvReader reader(refusal.csv);
        for (std::vector<std::string> fields; reader.Next(fields);) table.push_back(fields);
        try {
            LocationsOfRows(table);
            // This records the failure without leaving the test, so the remaining refusals are
            // still tried.
            ADD_FAILURE() << "accepted";
        } catch (const CsvError& error) {
            EXPECT_EQ(error.line(), refusal.line - 1) << error.what();
            EXPECT_EQ(error.column(), refusal.column) << error.what();
            EXPECT_THAT(error.problem(), HasSubstr(refusal.says));
            EXPECT_THAT(error.problem(), ::testing::Not(HasSubstr("column")));
        }
    }
}

TEST(LocationsCsv, RefusesAHeaderWithoutARequiredColumnOrWithOneTwice) {
    for (const char* header :
         {"location,file,row,nominal\n", "location,file,row,nominal,tmin,row\n", ""}) {
        try {
            ParseLocationsCsv(std::string(header) + "A,1,1,12,9\n");
            FAIL() << "accepted " << header;
        } catch (const CsvError& error) {
            EXPECT_EQ(error.line(), 1) << error.what();
        }
    }
}

TEST(MeasurementsCsv, ReadsRowsOfAnotherProgramsColumnOrder) {
    MeasurementsCsvReader reader(
        "thickness,date,units,tmin,nominal,row,file,location,job,comment\n"
        " 11.20 ,2020-02-29,in,0.3,0.5,7,2,CML-3,\"P, 7\",anything\n");
    MeasurementRow row;
    ASSERT_TRUE(reader.Next(row));
    EXPECT_EQ(row.line, 2);
    EXPECT_EQ(row.job, "P, 7");
    EXPECT_EQ(row.location, (Location{"CML-3", {2, 7}, 0.5, 0.3, ""}));
    EXPECT_EQ(row.units, Units::Inches);
    EXPECT_EQ(FormatIsoDate(row.date), "2020-02-29");
    // The text is kept exactly as written, blanks included, beside the number parsed from it.
    EXPECT_EQ(row.thicknessText, " 11.20 ");
    EXPECT_EQ(row.thickness, 11.2);
    // There is no operator column in this input, and that is not an error.
    EXPECT_EQ(row.operatorName, "");
    EXPECT_FALSE(reader.Next(row));
}

// Columns follow the fixed header: 3 is the file, 7 the units, 8 the date and 9 the thickness.
// BadDate has the right form but names a day that 2021 lacks. A cleared reading and a zero are
// refused with the same words.
const Refusal kMeasurementRefusals[] = {
    {"BadDate", "J,A,1,1,12,9,mm,2021-02-29,10,op\n", 2, 8, "YYYY-MM-DD"},
    {"BadUnits", "J,A,1,1,12,9,cm,2021-02-28,10,op\n", 2, 7, "neither mm nor in"},
    {"ClearedThickness", "J,A,1,1,12,9,mm,2021-02-28,(CLR),op\n", 2, 9, "no measurement"},
    {"ZeroThickness", "J,A,1,1,12,9,mm,2021-02-28,0,op\n", 2, 9, "no measurement"},
    {"EmptyJob", ",A,1,1,12,9,mm,2021-02-28,10,op\n", 2, 1, "empty"},
    {"SlotOutOfRange", "J,A,0,1,12,9,mm,2021-02-28,10,op\n", 2, 3, "out of range"},
};

class MeasurementRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(MeasurementRefusals, NameTheLineAndColumn) {
    const Refusal& refusal = GetParam();
    try {
        const std::string csv = std::string(kMeasurementsHeader) + "\n" + refusal.csv;
        MeasurementsCsvReader reader(csv);
        MeasurementRow row;
        // Records are checked as they are read, so the loop must run on until one of them throws.
        while (reader.Next(row)) {
        }
        FAIL() << "accepted";
    } catch (const CsvError& error) {
        EXPECT_EQ(error.line(), refusal.line) << error.what();
        EXPECT_EQ(error.column(), refusal.column) << error.what();
        EXPECT_THAT(error.what(), HasSubstr(refusal.says));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MeasurementRefusals, ::testing::ValuesIn(kMeasurementRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeasurementValue, OnlyAWholeNumberAboveZeroIsAMeasurement) {
    EXPECT_EQ(MeasurementOf(" 12.50"), 12.5);
    EXPECT_EQ(MeasurementOf("+0.5"), 0.5);
    EXPECT_EQ(MeasurementOf(".5"), 0.5);
    // Exponents, nan and inf are refused although the usual C number parsers take them, and so is
    // a number with anything but blanks after it.
    for (const char* text : {"(CLR)", "", " ", "0", "0.000", "-1.2", "12.5mm", "1e3", "nan", "inf",
                             "1.2.3", ".", "--1"}) {
        EXPECT_EQ(MeasurementOf(text), std::nullopt) << text;
    }
}

TEST(MeasurementsCsv, WrittenLinesReadBackTheSame) {
    // The description stays empty because a measurement record has no column for it, and the whole
    // location is compared after reading.
    const Location location{"TML \"7\", east", {3, 42}, 0.1 + 0.2, 0.25, ""};
    const std::string csv =
        std::string(kMeasurementsHeader) + "\n" +
        MeasurementsCsvLine("Job, A", location, Units::Inches, ParseIsoDate("2024-02-29").value(),
                            "0.287", "O'Neil, \"Jo\"");
    MeasurementsCsvReader reader(csv);
    MeasurementRow row;
    ASSERT_TRUE(reader.Next(row));
    EXPECT_EQ(row.job, "Job, A");
    EXPECT_EQ(row.location, location);  // 0.1 + 0.2 exactly, not 0.3
    EXPECT_EQ(row.units, Units::Inches);
    EXPECT_EQ(row.thicknessText, "0.287");
    EXPECT_EQ(row.operatorName, "O'Neil, \"Jo\"");
}

}  // namespace
}  // namespace archive

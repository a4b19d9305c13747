/*
 * Checks the BIFF8 workbook stream byte by byte, without a spreadsheet reader. One test cuts the
 * stream into records and follows the offsets stored in them to see that they land on the right
 * bytes. The parameterised test hands over sheets that exceed a limit and expects the matching
 * exception. Both work on the raw stream, before it is wrapped in a container file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>

#include "report/xls/Biff8Workbook.h"

namespace {

constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kEof = 0x000A;

std::uint32_t LittleEndianAt(const Bytes& bytes, std::size_t offset, int size) {
    std::uint32_t value = 0;
    // Goes from the highest byte down, so the bytes 09 08 give 0x0809. at() throws if an offset
    // taken from the stream points past its end.
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes.at(offset + i);
    return value;
}

struct Record {
    std::uint16_t id;
    std::size_t start;  // of the record header
    std::size_t length;
};

// Splits the stream into records; fails the test if a length runs past the end.
std::vector<Record> Records(const Bytes& stream) {
    std::vector<Record> records;
    // A header takes four bytes, two for the id and two for the length. A shorter remainder is not
    // reported as a record, which is why the test also compares the last record's end with the
    // stream size.
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        const Record record{static_cast<std::uint16_t>(LittleEndianAt(stream, at, 2)), at,
                            LittleEndianAt(stream, at + 2, 2)};
        EXPECT_LE(at + 4 + record.length, stream.size()) << "record 0x" << std::hex << record.id;
        records.push_back(record);
        at += 4 + record.length;
    }
    return records;
}

// FILE01 appears twice so that the string table has a duplicate to merge, and the rows cover a
// number, an error and a blank.
const NumberSheet kSheet{
    L"demo", {L"FILE01", L"FILE02", L"FILE01"}, {{1.0, NumError{}}, {2.0, BlankCell{}}}};

TEST(Biff8WorkbookTest, RecordsAreWellFormedAndOffsetsPointWhereTheySay) {
    const Bytes stream = BuildBiff8Workbook(kSheet);
    const std::vector<Record> records = Records(stream);
    std::map<std::uint16_t, Record> first;
    for (const Record& record : records) {
        EXPECT_LE(record.length, 8224u);
        // emplace keeps the entry already there, so for ids that occur more than once, such as
        // BOF, the first record stays.
        first.emplace(record.id, record);
    }
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().id, kBof);
    EXPECT_EQ(records.back().id, kEof);
    EXPECT_EQ(records.back().start + 4, stream.size()) << "bytes after the sheet's end";

    // The record's data begins after the 4-byte header with the absolute position of the sheet's
    // BOF. In that BOF the type field follows the header and the 2-byte version, hence + 6.
    const std::size_t sheetBof = LittleEndianAt(stream, first.at(kBoundSheet).start + 4, 4);
    EXPECT_EQ(LittleEndianAt(stream, sheetBof, 2), kBof);
    EXPECT_EQ(LittleEndianAt(stream, sheetBof + 6, 2), 0x0010u) << "not a worksheet BOF";

    const Record sst = first.at(kSst);
    EXPECT_EQ(LittleEndianAt(stream, sst.start + 4, 4), 3u) << "references";
    EXPECT_EQ(LittleEndianAt(stream, sst.start + 8, 4), 2u) << "distinct strings";
    const Record extSst = first.at(kExtSst);
    const std::size_t firstString = LittleEndianAt(stream, extSst.start + 6, 4);
    // The first string comes after 4 header bytes and two 4-byte counts, 12 in all. The index
    // stores it twice: from the start of the stream and from the start of the SST record.
    EXPECT_EQ(firstString, sst.start + 12);
    EXPECT_EQ(LittleEndianAt(stream, extSst.start + 10, 2), firstString - sst.start);
}

struct LimitCase {
    const char* name;
    NumberSheet sheet;
    bool lengthError;  // otherwise an invalid argument
};

class Biff8WorkbookLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Biff8WorkbookLimitTest, RefusesWhatAWorksheetCannotHold) {
    if (GetParam().lengthError) {
        EXPECT_THROW(BuildBiff8Workbook(GetParam().sheet), std::length_error);
    } else {
        EXPECT_THROW(BuildBiff8Workbook(GetParam().sheet), std::invalid_argument);
    }
}

// Most cases go just past a limit: 32 characters for a name of at most 31, 257 columns for 256,
// and 65536 data rows that become 65537 with the heading row.
INSTANTIATE_TEST_SUITE_P(
    Sheets, Biff8WorkbookLimitTest,
    ::testing::Values(
        LimitCase{"EmptyName", {L"", {}, {}}, false},
        LimitCase{"NameOf32", {std::wstring(32, L'x'), {}, {}}, false},
        LimitCase{"RowsBeyond65536",
                  {L"demo", {L"h"}, std::vector<std::vector<NumberCell>>(65536)},
                  true},
        LimitCase{"ColumnsBeyond256", {L"demo", std::vector<std::wstring>(257, L"h"), {}}, true},
        LimitCase{"HeadersBeyondOneRecord", {L"demo", {std::wstring(9000, L'h')}, {}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

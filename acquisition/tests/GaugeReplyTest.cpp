/*
 * Checks the conversion between a gauge's binary reply and the texts shown in the reading table,
 * in both directions. A reply is five count bytes, one per file, followed by the readings of all
 * files as signed big-endian 16-bit hundredths of a millimetre. The tests compare with
 * hand-written bytes, with snprintf, or with a numbered memory that is encoded first and then
 * decoded, so that a reading taken from the wrong offset shows up as the wrong text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "acquisition/GaugeReply.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::wstring>;

constexpr int kMm = kUnitsMillimetres;
constexpr int kIn = kUnitsInches;
constexpr int kHigh = kResolutionHigh;
constexpr int kLow = kResolutionLow;

// 1.00 mm, -1.00 mm and the most negative reading, all in FILE01.
const Bytes kThreeReadingReply = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0xFF, 0x9C, 0x80, 0x00};

struct TextCase {
    std::int16_t value;
    int units;
    int resolution;
    const wchar_t* expected;
};

class ReadingTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ReadingTextTest, FormatsAsPrintfDoes) {
    const TextCase& c = GetParam();
    EXPECT_EQ(ReadingText(c.value, c.units, c.resolution), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReadingTextTest,
    ::testing::Values(TextCase{1234, kMm, kHigh, L"12.34"}, TextCase{1234, kMm, kLow, L"12.3"},
                      TextCase{1234, kIn, kHigh, L"0.486"}, TextCase{1234, kIn, kLow, L"0.49"},
                      TextCase{-32768, kMm, kHigh, L"-327.68"},
                      TextCase{32767, kMm, kHigh, L"327.67"},
                      TextCase{-32768, kIn, kLow, L"-12.90"}, TextCase{0, kIn, kHigh, L"0.000"},
                      // Rounding follows the binary value: 0.25 is a tie and goes to even,
                      // 0.05 is slightly above and rounds up; tiny negatives keep their sign.
                      TextCase{25, kMm, kLow, L"0.2"}, TextCase{5, kMm, kLow, L"0.1"},
                      TextCase{-1, kMm, kLow, L"-0.0"}, TextCase{-1, kIn, kHigh, L"-0.000"}));

// Every reading the gauge can send, in all four forms, against the C library itself.
TEST(ReadingTextFormsTest, EveryReadingMatchesSnprintf) {
    struct Form {
        int units;
        int resolution;
        const char* format;
        double divisor;
    };
    const Form forms[] = {{kMm, kHigh, "%.2f", 1.0},
                          {kMm, kLow, "%.1f", 1.0},
                          {kIn, kHigh, "%.3f", 25.4},
                          {kIn, kLow, "%.2f", 25.4}};
    for (const Form& form : forms) {
        // The counter is an int because a 16-bit one could not pass INT16_MAX, and the loop would
        // not end.
        for (int value = INT16_MIN; value <= INT16_MAX; ++value) {
            char expected[32];
            // Divides by 100 first and by 25.4 second. A single division by 2540 rounds once
            // instead of twice and can give a slightly different binary value.
            std::snprintf(expected, sizeof expected, form.format,
                          static_cast<double>(value) / 100 / form.divisor);
            const std::wstring text =
                ReadingText(static_cast<std::int16_t>(value), form.units, form.resolution);
            ASSERT_EQ(text, std::wstring(expected, expected + std::strlen(expected)))
                << value << " as " << form.format;
        }
    }
}

// A count above 100 enters in full although the table has 100 rows per file: five counts of 255
// give 5 + 2 × 1275 = 2555 bytes.
TEST(ExpectedReplyLengthTest, IsCountBytesPlusTwoPerReading) {
    EXPECT_EQ(ExpectedReplyLength({0, 0, 0, 0, 0}), 5u);
    EXPECT_EQ(ExpectedReplyLength({3, 0, 0, 0, 0}), 11u);
    EXPECT_EQ(ExpectedReplyLength({100, 100, 100, 100, 100}), 1005u);
    EXPECT_EQ(ExpectedReplyLength({255, 255, 255, 255, 255}), 2555u);
}

struct DecodeCase {
    const char* name;
    int units;
    int resolution;
    Texts expectedFile1;
};

class DecodeExampleTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeExampleTest, FillsOnlyFile1) {
    const DecodedReadings decoded =
        DecodeGaugeReply(kThreeReadingReply, GetParam().units, GetParam().resolution);
    EXPECT_EQ(decoded.files[0], GetParam().expectedFile1);
    for (int file = 1; file < kGaugeFileCount; ++file) EXPECT_TRUE(decoded.files[file].empty());
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Units, DecodeExampleTest,
    ::testing::Values(DecodeCase{"MillimetresHigh", kMm, kHigh, {L"1.00", L"-1.00", L"-327.68"}},
                      DecodeCase{"InchesLow", kIn, kLow, {L"0.04", L"-0.04", L"-12.90"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeGaugeReplyTest, AFileWithCountZeroUsesNoBytes) {
    // FILE02 holds 12.34 and -0.01, FILE05 holds 0.01; the others are empty.
    const Bytes reply = {0x00, 0x02, 0x00, 0x00, 0x01, 0x04, 0xD2, 0xFF, 0xFF, 0x00, 0x01};
    // The counts 0, 2, 0, 0, 1 put FILE02's readings at bytes 5 and 7 and FILE05's at byte 9, with
    // nothing between for the empty files.
    const DecodedReadings decoded = DecodeGaugeReply(reply, kMm, kHigh);
    EXPECT_TRUE(decoded.files[0].empty());
    EXPECT_EQ(decoded.files[1], (Texts{L"12.34", L"-0.01"}));
    EXPECT_TRUE(decoded.files[2].empty());
    EXPECT_TRUE(decoded.files[3].empty());
    EXPECT_EQ(decoded.files[4], (Texts{L"0.01"}));
}

// Reading j of file f is f × 1000 + j hundredths, so every text tells where it came from.
GaugeMemory NumberedMemory(const ReplyCounts& counts) {
    GaugeMemory memory;
    for (int file = 0; file < kGaugeFileCount; ++file) {
        for (int j = 0; j < counts[file]; ++j) {
            // The largest value is 4 × 1000 + 254 = 4254, well inside 16 bits, and counts of at
            // most 255 keep the ranges of the files apart.
            memory[file].push_back(static_cast<std::int16_t>(file * 1000 + j));
        }
    }
    return memory;
}

Texts NumberedTexts(int file, int count) {
    Texts texts;
    for (int j = 0; j < count; ++j) texts.push_back(ReadingText(file * 1000 + j, kMm, kHigh));
    return texts;
}

// FILE02 starts at byte 5 + 202 = 207, behind all 101 readings of FILE01. If the one past the last
// row were not consumed, FILE02 would begin with its "1.00" instead of "10.00".
TEST(DecodeGaugeReplyTest, ReadingsPastRow100AreConsumedAndDropped) {
    const ReplyCounts counts = {101, 3, 255, 0, 255};
    const Bytes reply = EncodeGaugeReply(NumberedMemory(counts));
    ASSERT_EQ(reply.size(), ExpectedReplyLength(counts));
    const DecodedReadings decoded = DecodeGaugeReply(reply, kMm, kHigh);
    EXPECT_EQ(decoded.files[0], NumberedTexts(0, 100));
    EXPECT_EQ(decoded.files[1], NumberedTexts(1, 3));
    EXPECT_EQ(decoded.files[2], NumberedTexts(2, 100));
    EXPECT_TRUE(decoded.files[3].empty());
    EXPECT_EQ(decoded.files[4], NumberedTexts(4, 100));
    EXPECT_EQ(decoded.dropped, (std::array<std::size_t, kGaugeFileCount>{1, 0, 155, 0, 155}));
}

TEST(DecodeGaugeReplyTest, OnlyReadingsPastRow100ThatArrivedWholeCountAsDropped) {
    const Bytes reply = EncodeGaugeReply(NumberedMemory({103, 0, 0, 0, 0}));
    struct Case {
        std::size_t length;
        std::size_t dropped;
    };
    // Row 100 starts at byte 5 + 200; its two bytes make it whole.
    for (const Case& c : {Case{205, 0}, Case{206, 0}, Case{207, 1}, Case{210, 2}, Case{211, 3}}) {
        // With 103 readings the whole reply is 211 bytes. At 210 bytes the last one has half its
        // bytes, so it counts neither as stored nor as dropped.
        const Bytes cut(reply.begin(), reply.begin() + c.length);
        const DecodedReadings decoded = DecodeGaugeReply(cut, kMm, kHigh);
        EXPECT_EQ(decoded.files[0].size(), 100u) << c.length << " bytes";
        EXPECT_EQ(decoded.dropped[0], c.dropped) << c.length << " bytes";
    }
}

TEST(DecodeGaugeReplyTest, AFullMemoryOfMaximalCountsDecodesWhole) {
    const ReplyCounts counts = {255, 255, 255, 255, 255};
    const Bytes reply = EncodeGaugeReply(NumberedMemory(counts));
    ASSERT_EQ(reply.size(), 2555u);
    const DecodedReadings decoded = DecodeGaugeReply(reply, kMm, kHigh);
    for (int file = 0; file < kGaugeFileCount; ++file) {
        EXPECT_EQ(decoded.files[file], NumberedTexts(file, 100)) << "file " << file;
    }
}

TEST(DecodeGaugeReplyTest, AShortReplyGivesOnlyTheReadingsThatArrivedWhole) {
    struct Case {
        std::size_t length;
        Texts file1;
    };
    // With 4 bytes even the counts are incomplete; at 10 the third reading lacks its low byte. The
    // count of 3 is announced in full, but the actual length decides.
    for (const Case& c : {Case{0, {}}, Case{4, {}}, Case{5, {}}, Case{6, {}}, Case{7, {L"1.00"}},
                          Case{10, {L"1.00", L"-1.00"}}}) {
        const Bytes cut(kThreeReadingReply.begin(), kThreeReadingReply.begin() + c.length);
        EXPECT_EQ(DecodeGaugeReply(cut, kMm, kHigh).files[0], c.file1) << c.length << " bytes";
    }
}

TEST(EncodeGaugeReplyTest, WritesCountsThenBigEndianReadings) {
    const GaugeMemory memory = {std::vector<std::int16_t>{100, -100, -32768}, {}, {}, {}, {}};
    EXPECT_EQ(EncodeGaugeReply(memory), kThreeReadingReply);
}

TEST(EncodeGaugeReplyTest, RefusesMoreReadingsThanACountByteHolds) {
    GaugeMemory memory;
    // 256 does not fit a count byte and would wrap to 0, announcing an empty file with 512 bytes
    // of readings behind it.
    memory[3].assign(256, 1);
    EXPECT_THROW(EncodeGaugeReply(memory), std::invalid_argument);
}

TEST(WriteDecodedReadingsTest, WritesArrivedRowsAndKeepsTheRest) {
    ReadingGridCells table = ClearedReadingTable();
    // FILE02 has count 0 in this reply, so its old text must stay; the table is updated row by row
    // and not cleared first.
    table[1][50] = L"kept";
    WriteDecodedReadings(DecodeGaugeReply(kThreeReadingReply, kMm, kHigh), table);

    EXPECT_EQ(table[0][0], L"1.00");
    EXPECT_EQ(table[0][2], L"-327.68");
    EXPECT_EQ(table[0][3], kClearText);
    EXPECT_EQ(table[1][50], L"kept");
}

}  // namespace

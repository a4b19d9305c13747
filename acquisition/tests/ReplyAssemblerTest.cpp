#include <gtest/gtest.h>

#include <vector>

#include "acquisition/ReplyAssembler.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kMm = kUnitsMillimetres;
constexpr int kHigh = kResolutionHigh;

// Five full files: the 1005-byte reply of a full gauge memory.
Bytes FullReply() {
    GaugeMemory memory;
    for (int file = 0; file < kGaugeFileCount; ++file) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            memory[file].push_back(static_cast<std::int16_t>(file * 1000 + row * 7 - 300));
        }
    }
    return EncodeGaugeReply(memory);
}

TEST(ReplyAssemblerTest, CompletesExactlyAtTheLastByteWhenFedOneByteAtATime) {
    const Bytes reply = FullReply();
    ReplyAssembler assembler;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        EXPECT_FALSE(assembler.IsComplete()) << "after " << i << " bytes";
        EXPECT_EQ(assembler.BytesExpected(), i < kReplyCountBytes ? 5u : 1005u);
        assembler.Feed(&reply[i], 1);
    }
    EXPECT_TRUE(assembler.IsComplete());
    EXPECT_EQ(assembler.BytesReceived(), 1005u);
    EXPECT_EQ(assembler.ExtraBytesIgnored(), 0u);
    EXPECT_EQ(assembler.Decode(kMm, kHigh).files, DecodeGaugeReply(reply, kMm, kHigh).files);
}

class SplitReplyTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SplitReplyTest, ReassemblesTheSameBytesWhereverTheReplyIsSplit) {
    const Bytes reply = FullReply();
    const std::size_t split = GetParam();
    ReplyAssembler assembler;
    assembler.Feed(std::span(reply).first(split));
    EXPECT_EQ(assembler.IsComplete(), split == reply.size());
    assembler.Feed(std::span(reply).subspan(split));
    EXPECT_TRUE(assembler.IsComplete());
    EXPECT_TRUE(std::ranges::equal(assembler.Bytes(), reply));
}

INSTANTIATE_TEST_SUITE_P(SplitPoints, SplitReplyTest,
                         ::testing::Values(0, 1, 4, 5, 6, 7, 502, 1004, 1005));

TEST(ReplyAssemblerTest, IgnoresAndCountsBytesAfterTheEnd) {
    const Bytes reply = {0x01, 0x00, 0x00, 0x00, 0x00, 0x04, 0xD2};
    Bytes withJunk = reply;
    withJunk.insert(withJunk.end(), {0x41, 0x42, 0x43});
    ReplyAssembler assembler;
    assembler.Feed(withJunk);
    assembler.Feed(withJunk.data(), 2);
    EXPECT_TRUE(assembler.IsComplete());
    EXPECT_TRUE(std::ranges::equal(assembler.Bytes(), reply));
    EXPECT_EQ(assembler.ExtraBytesIgnored(), 5u);
    EXPECT_EQ(assembler.Decode(kMm, kHigh).files[0], std::vector<std::wstring>{L"12.34"});
}

TEST(ReplyAssemblerTest, AnEmptyMemoryIsCompleteAfterTheCounts) {
    ReplyAssembler assembler;
    assembler.Feed(Bytes{0, 0, 0, 0});
    EXPECT_FALSE(assembler.IsComplete());
    assembler.Feed(Bytes{0});
    EXPECT_TRUE(assembler.IsComplete());
    EXPECT_EQ(assembler.BytesExpected(), 5u);
}

TEST(ReplyAssemblerTest, AnIncompleteReplyReportsItsProgressAndKeepsWholeReadings) {
    struct Case {
        Bytes fed;
        std::size_t readings;
        const wchar_t* text;
    };
    const Case cases[] = {
        {{}, 0, L"0 of at least 5 bytes"},
        {{2, 0}, 0, L"2 of at least 5 bytes"},
        {{2, 0, 0, 0, 1, 0x00, 0x64, 0xFF}, 1, L"8 of 11 bytes"},
    };
    for (const Case& c : cases) {
        ReplyAssembler assembler;
        assembler.Feed(c.fed);
        EXPECT_FALSE(assembler.IsComplete());
        EXPECT_EQ(assembler.ArrivedText(), c.text);
        EXPECT_EQ(assembler.Decode(kMm, kHigh).files[0].size(), c.readings);
        EXPECT_TRUE(assembler.Decode(kMm, kHigh).files[4].empty());
    }
}

TEST(ReplyAssemblerTest, AfterResetNothingOfTheEarlierReplyComesBack) {
    ReplyAssembler assembler;
    assembler.Feed(FullReply());
    assembler.Reset();
    EXPECT_EQ(assembler.BytesReceived(), 0u);
    assembler.Feed(Bytes{3, 0, 0, 0, 0, 0x00, 0x64, 0x00});
    const DecodedReadings decoded = assembler.Decode(kMm, kHigh);
    EXPECT_EQ(decoded.files[0], std::vector<std::wstring>{L"1.00"});
    for (int file = 1; file < kGaugeFileCount; ++file) EXPECT_TRUE(decoded.files[file].empty());
}

}  // namespace

/*
 * Checks the parser that turns a text of rate,code pairs into a table, first directly and then
 * through the driver-wide table that the lookup searches. The helpers build long texts together
 * with the entries they must give. One malformed entry within the part that is read empties the
 * whole result, and input past the tenth entry or the 259th character is ignored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/chip/ChipControl.h"

namespace {
struct Entry {
    ULONG rate, code;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> parse(const char* text) {
    BAUD_RATE_ENTRY table[EXT_BAUD_RATE_MAX];
    const ULONG count = USB2SER_ParseExtBaudRates(text, table);
    std::vector<Entry> entries;
    for (ULONG i = 0; i < count; ++i) entries.push_back({table[i].Rate, table[i].Code});
    return entries;
}

// entries(2) gives "1000,-1 2000,-2": single spaces between entries and none at the end, since a
// trailing space would make the text malformed.
std::string entries(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? " " : "") + std::to_string(i * 1000) + ",-" + std::to_string(i);
    return text;
}

std::vector<Entry> expectedEntries(int count) {
    std::vector<Entry> result;
    // The negative code wraps to 32 bits, so -2 is expected as 0xFFFFFFFE.
    for (int i = 1; i <= count; ++i) result.push_back({ULONG(i * 1000), ULONG(-i)});
    return result;
}

TEST(ExtBaudRateTextTest, TextsOfTheFormFillTheTableAndOthersLeaveItEmpty) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Entry> expected;
    };
    // Codes are signed decimals kept as 32 bits: -2147483000 is 648 above -2147483648, hence
    // 0x80000288. A field may have 21 characters including its sign, and leading zeros count.
    const std::vector<Case> cases = {
        {"one entry", "250000,-2147483000", {{250000, 0x80000288}}},
        {"two entries", "250000,1 300000,2", {{250000, 1}, {300000, 2}}},
        {"signs", "+5,-1 7,-2147483648", {{5, 0xFFFFFFFF}, {7, 0x80000000}}},
        {"ten entries", entries(10), expectedEntries(10)},
        {"eleven entries: the first ten", entries(11), expectedEntries(10)},
        {"after the tenth nothing is read", entries(10) + " junk", expectedEntries(10)},
        {"21-character fields", "000000000000000250000,-00000000000000000001", {{250000, ~0u}}},
        {"22-character rate", "0000000000000000250000,1", {}},
        {"22-character code", "250000,0000000000000000000001", {}},
        {"empty", "", {}},
        {"no comma", "250000", {}},
        {"no code", "250000,", {}},
        {"no rate", ",1", {}},
        {"letters", "abc,1", {}},
        {"trailing junk in a number", "1,2x", {}},
        {"a second entry without comma", "1,2 3", {}},
        {"trailing space", "1,2 ", {}},
        {"two spaces", "1,2  3,4", {}},
        {"space after the comma", "1, 2", {}},
        {"two commas", "1,2,3", {}},
        {"above 32 bits signed", "2147483648,1", {}},
        {"below 32 bits signed", "1,-2147483649", {}},
        {"a sign alone", "-,1", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text.c_str()), c.expected) << c.name;
    EXPECT_TRUE(parse(nullptr).empty());
}

// 44 characters an entry: the sixth is cut inside its code, which is read as far as it goes.
TEST(ExtBaudRateTextTest, ALongerTextIsCutAfter259CharactersAndNotReadFurther) {
    // Five entries take 220 characters, which leaves 39 of the 259: 21 for the sixth rate, one for
    // the comma and 17 for its code.
    std::string text;
    for (int i = 1; i <= 7; ++i)
        text += "00000000000000000" + std::to_string(i) + "000,000000000000000012345 ";
    text.resize(300, '9');
    std::vector<char> unterminated(text.begin(), text.end());  // a read past it would show
    BAUD_RATE_ENTRY table[EXT_BAUD_RATE_MAX];
    ASSERT_EQ(USB2SER_ParseExtBaudRates(unterminated.data(), table), 6u);
    for (ULONG i = 0; i < 5; ++i) {
        EXPECT_EQ(table[i].Rate, (i + 1) * 1000);
        EXPECT_EQ(table[i].Code, 12345u);
    }
    EXPECT_EQ(table[5].Rate, 6000u);
    EXPECT_EQ(table[5].Code, 1u);  // "00000000000000001", the first 17 characters of the code
}

TEST(ExtBaudRateTextTest, TheDriverWideTableIsReplacedAndSearchedInOrder) {
    USB2SER_SetExtBaudRateTable("9600,5 250000,7 250000,9");
    EXPECT_EQ(gExtBaudrateCnt, 3u);
    ULONG index = 99;
    EXPECT_TRUE(USB2SER_FindAvailExtBaudRate(250000, &index));
    // 250000 is listed at 1 and 2; the first match wins.
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(USB2SER_FindAvailExtBaudRate(19200, &index));
    // The bad second entry also discards 9600, and the earlier table is gone as well, so the
    // lookup fails.
    USB2SER_SetExtBaudRateTable("9600,5 junk");
    EXPECT_EQ(gExtBaudrateCnt, 0u);
    EXPECT_FALSE(USB2SER_FindAvailExtBaudRate(9600, &index));
}
}  // namespace

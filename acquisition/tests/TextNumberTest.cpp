#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "acquisition/TextNumber.h"

namespace {

struct ValueCase {
    const wchar_t* text;
    double expected;
};

class TextToDoubleTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TextToDoubleTest, TakesTheLongestNumericPrefix) {
    EXPECT_DOUBLE_EQ(TextToDouble(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextToDoubleTest,
                         ::testing::Values(ValueCase{L"12.34", 12.34}, ValueCase{L"-1.00", -1.0},
                                           ValueCase{L"(CLR)", 0.0}, ValueCase{L"", 0.0},
                                           ValueCase{L"5abc", 5.0}, ValueCase{L"  \t7.5", 7.5},
                                           ValueCase{L"1e2", 100.0}, ValueCase{L".5", 0.5},
                                           ValueCase{L"+3", 3.0}, ValueCase{L"12,5", 12.0},
                                           ValueCase{L"4.2\u00e9", 4.2}, ValueCase{L"\u00e94", 0.0},
                                           ValueCase{L"-", 0.0}));

TEST(TextNumberTest, IgnoresTheProcessLocale) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    EXPECT_DOUBLE_EQ(TextToDouble(L"12.34"), 12.34);
    EXPECT_EQ(FormatFixed(12.34, 2), L"12.34");
    std::setlocale(LC_ALL, "C");
}

struct FormatCase {
    double value;
    int decimals;
    const wchar_t* expected;
};

class FormatFixedTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatFixedTest, MatchesPrintfFixed) {
    EXPECT_EQ(FormatFixed(GetParam().value, GetParam().decimals), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatFixedTest,
    ::testing::Values(FormatCase{12.34, 2, L"12.34"}, FormatCase{12.34, 1, L"12.3"},
                      FormatCase{12.34 / 25.4, 3, L"0.486"}, FormatCase{-327.68, 2, L"-327.68"},
                      FormatCase{-327.68 / 25.4, 2, L"-12.90"}, FormatCase{-0.001, 2, L"-0.00"},
                      FormatCase{0.0, 1, L"0.0"}, FormatCase{1.23456789, 6, L"1.234568"},
                      FormatCase{2.5, 0, L"2"}));

}  // namespace

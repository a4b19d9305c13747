#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cwchar>

#include "acquisition/TextNumber.h"
#include "acquisition/tests/CommaLocale.h"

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

// The C library's own conversion, in the C locale the test runs in, is the reference.
TEST(TextNumberTest, AgreesWithWcstodOnAwkwardTexts) {
    // clang-format off
    const wchar_t* const texts[] = {
        L"0x1A", L"0x1p3", L"inf",       L"-Infinity", L"nan",     L"1e",       L"1e+",
        L"1e-2x", L" +.5e3", L"\u00a012", L"\u300012",  L"12\u00e9", L"1.2.3",    L"--1",
        L"+-1",  L".",     L"1e400",     L"-1e400",    L"1e-400",  L"00012.50", L"\t\n\v\f\r 3",
        L"0x",   L"0x.8",  L"\u00b9",    L"\uff11",    L"-0",      L"(CLR)",
    };
    // clang-format on
    for (const wchar_t* text : texts) {
        const double expected = std::wcstod(text, nullptr);
        const double actual = TextToDouble(text);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(actual)) << testing::PrintToString(std::wstring(text));
        } else {
            EXPECT_EQ(actual, expected) << testing::PrintToString(std::wstring(text));
            EXPECT_EQ(std::signbit(actual), std::signbit(expected));
        }
    }
}

TEST(TextNumberTest, IgnoresTheProcessLocale) {
    if (!CommaLocaleAvailable() || std::setlocale(LC_ALL, kCommaLocaleName) == nullptr) {
        GTEST_SKIP() << "no locale with a decimal comma could be installed or compiled";
    }
    const double commaValue = std::wcstod(L"12,34", nullptr);
    EXPECT_DOUBLE_EQ(TextToDouble(L"12.34"), 12.34);
    EXPECT_DOUBLE_EQ(TextToDouble(L"12,34"), 12.0);
    EXPECT_EQ(FormatFixed(12.34, 2), L"12.34");
    std::setlocale(LC_ALL, "C");
    EXPECT_DOUBLE_EQ(commaValue, 12.34) << "the locale in force did not use a decimal comma";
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

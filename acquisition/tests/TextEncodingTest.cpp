#include <gtest/gtest.h>

#include "acquisition/TextEncoding.h"

namespace {

TEST(EncodeUtf8Test, EncodesEachLengthAndReplacesNonCharacters) {
    EXPECT_EQ(EncodeUtf8(L"A\u00e9\u6d4b\U0001F4CF"), "A\xC3\xA9\xE6\xB5\x8B\xF0\x9F\x93\x8F");
    const wchar_t lone_surrogate[] = {L'x', static_cast<wchar_t>(0xD800), 0};
    const wchar_t beyond_unicode[] = {static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(EncodeUtf8(lone_surrogate), "x\xEF\xBF\xBD");
    EXPECT_EQ(EncodeUtf8(beyond_unicode), "\xEF\xBF\xBD");
}

TEST(DecodeUtf8Test, RoundTripsEveryKindOfCharacter) {
    const std::wstring text = L"Job \u00c5se \u4f5c\u696d \U0001F4CF \u007f";
    EXPECT_EQ(DecodeUtf8(EncodeUtf8(text)), text);
}

TEST(DecodeUtf8Test, RefusesMalformedSequences) {
    for (const char* bytes : {"\x80", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80",
                              "\xF4\x90\x80\x80", "\xE6\xB5", "ok\xE9", "\xF8\x88\x80\x80\x80"}) {
        EXPECT_FALSE(DecodeUtf8(bytes).has_value()) << ::testing::PrintToString(bytes);
    }
}

TEST(DecodeUtf8OrLatin1Test, FallsBackToOneCharacterPerByte) {
    EXPECT_EQ(DecodeUtf8OrLatin1("M\xC3\xBCller"), L"M\u00fcller");
    EXPECT_EQ(DecodeUtf8OrLatin1("M\xFCller"), L"M\u00fcller");
    EXPECT_EQ(DecodeLatin1("\xB5m\xFF"), L"\u00b5m\u00ff");
}

}  // namespace

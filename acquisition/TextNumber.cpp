#include "acquisition/TextNumber.h"

#include <locale.h>

#include <charconv>
#include <cstdlib>
#include <cwctype>
#include <string>

namespace {

locale_t CLocale() {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c_locale;
}

// Characters outside ASCII can never be part of a number, so the numeric prefix is found in
// the ASCII text that precedes the first such character.
std::string AsciiPrefix(const std::wstring& text) {
    std::string ascii;
    ascii.reserve(text.size());
    for (wchar_t ch : text) {
        if (ch <= 0 || ch >= 0x80) break;
        ascii.push_back(static_cast<char>(ch));
    }
    return ascii;
}

}  // namespace

double TextToDouble(const std::wstring& text) {
    const std::string ascii = AsciiPrefix(text);
    return strtod_l(ascii.c_str(), nullptr, CLocale());
}

std::wstring FormatFixed(double value, int decimals) {
    char buffer[400];  // the widest double in fixed notation with a few decimals fits
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::wstring(buffer, result.ptr);
}

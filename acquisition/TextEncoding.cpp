/*
 * Converts between wide text and bytes one code point at a time, taking each wchar_t as a whole
 * character and never pairing surrogates. The two UTF-8 directions share the range limits and
 * treat bad data differently: encoding substitutes a character and goes on, while decoding gives
 * up on the whole input. The fallback decoder relies on that all-or-nothing result to choose
 * between UTF-8 and Latin-1.
 */
#include "acquisition/TextEncoding.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kLastCodePoint = 0x10FFFF;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Expects a code point already checked by EncodeUtf8. U+00E9, for example, takes the two-byte
// branch: 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Length of the sequence a lead byte starts, and the bits it contributes; 0 for a byte that
// cannot start one.
int SequenceLength(unsigned char lead, char32_t& bits) {
    if (lead < 0x80) {
        bits = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        bits = lead & 0x1F;
        return 2;
    }
    if ((lead & 0xF0) == 0xE0) {
        bits = lead & 0x0F;
        return 3;
    }
    if ((lead & 0xF8) == 0xF0) {
        bits = lead & 0x07;
        return 4;
    }
    return 0;
}

// Indexed by sequence length, so entry 0 is only a filler. The bytes C0 80 yield 0 with length 2,
// which is below 0x80 and therefore refused as an overlong form.
constexpr char32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

std::string EncodeUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t ch : text) {
        // A negative wchar_t becomes a huge unsigned value here, so the range test below replaces
        // it.
        auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(ch));
        if (IsSurrogate(c) || c > kLastCodePoint) c = kReplacementCharacter;
        AppendUtf8(c, out);
    }
    return out;
}

std::optional<std::wstring> DecodeUtf8(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c = 0;
        const int length = SequenceLength(static_cast<unsigned char>(bytes[i]), c);
        // Checking the remaining bytes first keeps bytes[i + k] inside the view when the text ends
        // in the middle of a sequence.
        if (length == 0 || bytes.size() - i < static_cast<std::size_t>(length)) return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(bytes[i + k]);
            if (!IsContinuation(byte)) return std::nullopt;
            c = (c << 6) | (byte & 0x3F);
        }
        // These tests need the complete value: F4 90 80 80 is well formed bit by bit but adds up
        // to 0x110000.
        if (c < kSmallestOfLength[length] || IsSurrogate(c) || c > kLastCodePoint) {
            return std::nullopt;
        }
        text.push_back(static_cast<wchar_t>(c));
        i += length;
    }
    return text;
}

std::wstring DecodeLatin1(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    // Without the step through unsigned char, a signed char such as 0xE9 would be sign-extended to
    // a wrong character.
    for (char byte : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    return text;
}

std::wstring DecodeUtf8OrLatin1(std::string_view bytes) {
    if (auto text = DecodeUtf8(bytes)) return *std::move(text);
    return DecodeLatin1(bytes);
}

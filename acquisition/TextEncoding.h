// Byte forms of the core's wide texts: UTF-8 for files and messages, and the one-byte-per-
// character form of files written before UTF-8 was used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// UTF-8 of `text`. Values that are no Unicode character (surrogates, beyond U+10FFFF) become
// U+FFFD, so the result is always valid UTF-8.
std::string EncodeUtf8(std::wstring_view text);

// The characters of valid UTF-8 (shortest forms only, no surrogates); nothing otherwise.
std::optional<std::wstring> DecodeUtf8(std::string_view bytes);

// Each byte as the character of the same value.
std::wstring DecodeLatin1(std::string_view bytes);

// UTF-8 when the bytes are valid UTF-8, else one character per byte: a file name or a system
// message can be shown whatever its bytes are.
std::wstring DecodeUtf8OrLatin1(std::string_view bytes);

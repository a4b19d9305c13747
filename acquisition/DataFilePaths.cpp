/*
 * Converts wide text to UTF-8 paths, and paths or errno values to wide message text, falling back
 * to Latin-1 where bytes are not UTF-8.
 */
#include "acquisition/DataFilePaths.h"

#include <system_error>

#include "acquisition/TextEncoding.h"

std::filesystem::path PathFromText(const std::wstring& text) {
    return std::filesystem::path(EncodeUtf8(text));
}

std::wstring QuotedPathText(const std::filesystem::path& path) {
    return L"\"" + DecodeUtf8OrLatin1(path.native()) + L"\"";
}

std::wstring SystemReasonText(int error) {
    return DecodeUtf8OrLatin1(std::generic_category().message(error));
}

// Path and system-error texts for the data file's messages.
#pragma once

#include <filesystem>
#include <string>

// A path given as text, in the UTF-8 the file system names hold. (Converting a wide text
// through std::filesystem depends on the C++ locale and throws for non-ASCII in the default one.)
std::filesystem::path PathFromText(const std::wstring& text);

// The path in quotes, shown whatever bytes its name holds.
std::wstring QuotedPathText(const std::filesystem::path& path);

// The system's own description of an errno value.
std::wstring SystemReasonText(int error);

// Why a device, pipe or socket is not taken for a data file.
inline constexpr wchar_t kNotRegularFileReason[] = L"it is not a regular file";

// Path and system-error texts for the data file's messages.
#pragma once

#include <filesystem>
#include <string>

// The path in quotes, shown whatever bytes its name holds.
std::wstring QuotedPathText(const std::filesystem::path& path);

// The system's own description of an errno value.
std::wstring SystemReasonText(int error);

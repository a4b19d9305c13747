// The data file a command works on.
#pragma once

#include <optional>
#include <string>

#include "acquisition/DataFile.h"

// Reads the data file at `path`. A file cut short is still used, with a warning on stderr; a
// file that cannot be used is explained on stderr and gives no contents.
std::optional<ReadingFile> ReadInputFile(const std::string& path);

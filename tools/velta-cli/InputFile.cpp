/*
 * Loads a data file and sorts the outcome into refused, used with a warning, or used silently.
 */
#include "tools/velta-cli/InputFile.h"

#include <filesystem>
#include <iostream>

#include "acquisition/TextEncoding.h"
#include "tools/velta-cli/Arguments.h"

std::optional<ReadingFile> ReadInputFile(const std::string& path) {
    const LoadResult loaded = ReadDataFile(std::filesystem::path(path));
    // Tested before Usable() because this case gets a message built from the path and a fixed text
    // instead of the loader's own.
    if (loaded.status == LoadStatus::NotADataFile) {
        Failure(path + ": " + EncodeUtf8(kInvalidDataFileText));
        return std::nullopt;
    }
    if (!loaded.Usable()) {
        Failure(EncodeUtf8(loaded.message));
        return std::nullopt;
    }
    if (loaded.status == LoadStatus::Incomplete) {
        std::cerr << "velta-cli: warning: " << EncodeUtf8(loaded.message) << '\n';
    }
    return loaded.contents;
}

// Any bytes must parse without reading past their end; whatever loads must survive a save
// and load unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acquisition/DataFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const LoadResult loaded = ParseDataFile({reinterpret_cast<const char*>(data), size});
    if (!loaded.Usable()) return 0;
    const std::string written = FormatDataFile(loaded.contents);
    const LoadResult reloaded = ParseDataFile(written);
    if (reloaded.status != LoadStatus::Loaded) std::abort();
    if (FormatDataFile(reloaded.contents) != written) std::abort();
    return 0;
}

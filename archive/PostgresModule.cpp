#include "archive/PostgresModule.h"

#include <filesystem>
#include <vector>

#include "acquisition/ModuleLoading.h"

namespace archive {

namespace {

namespace fs = std::filesystem;

// lib/velta beside a program in bin/, else the program's own folder (the installed Velta).
std::vector<fs::path> ModuleCandidates() {
    const fs::path folder = ProgramFolder();
    return {(folder / ".." / "lib" / "velta" / kPostgresModuleName).lexically_normal(),
            folder / kPostgresModuleName};
}

ArchiveError CannotLoad(const fs::path& module, const std::string& reason) {
    return ArchiveError(ArchiveError::Kind::CannotOpen,
                        "PostgreSQL archives need velta's module " + module.string() +
                            ", which cannot be loaded (" + reason + "); reinstall velta");
}

OpenPostgresEntry LoadEntry() {
    const std::vector<fs::path> candidates = ModuleCandidates();
    const fs::path* found = &candidates.front();
    for (const fs::path& candidate : candidates) {
        if (fs::exists(candidate)) {
            found = &candidate;
            break;
        }
    }
    // The archives it opens run its code until the process ends.
    const ModuleEntry loaded = LoadModuleEntry(*found, kOpenPostgresSymbol);
    if (!loaded.loadFailure.empty()) throw CannotLoad(*found, loaded.loadFailure);
    if (loaded.entry == nullptr) throw CannotLoad(*found, "it is not a module of this velta");
    return reinterpret_cast<OpenPostgresEntry>(loaded.entry);
}

}  // namespace

std::unique_ptr<Archive> OpenPostgresArchiveFromModule(const std::string& url) {
    return std::unique_ptr<Archive>(LoadEntry()(url));
}

}  // namespace archive

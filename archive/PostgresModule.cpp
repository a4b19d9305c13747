/*
 * Opens PostgreSQL archives through a function looked up by name in a module at run time.
 * LoadEntry finds and loads the module and turns both ways of failing into a CannotOpen error;
 * only then is the function called.
 */
#include "archive/PostgresModule.h"

#include <filesystem>

#include "acquisition/ModuleLoading.h"

namespace archive {

namespace {

namespace fs = std::filesystem;

ArchiveError CannotLoad(const fs::path& module, const std::string& reason) {
    return ArchiveError(ArchiveError::Kind::CannotOpen,
                        "PostgreSQL archives need velta's module " + module.string() +
                            ", which cannot be loaded (" + reason + "); reinstall velta");
}

OpenPostgresEntry LoadEntry() {
    const fs::path module = FindModule(kPostgresModuleName);
    // The archives it opens run its code until the process ends.
    const ModuleEntry loaded = LoadModuleEntry(module, kOpenPostgresSymbol);
    if (!loaded.loadFailure.empty()) throw CannotLoad(module, loaded.loadFailure);
    if (loaded.entry == nullptr) throw CannotLoad(module, "it is not a module of this velta");
    // The lookup goes by name alone, so the module's function must have exactly the
    // OpenPostgresEntry signature.
    return reinterpret_cast<OpenPostgresEntry>(loaded.entry);
}

}  // namespace

std::unique_ptr<Archive> OpenPostgresArchiveFromModule(const std::string& url) {
    return std::unique_ptr<Archive>(LoadEntry()(url));
}

}  // namespace archive

#include "archive/PostgresModule.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace archive {

namespace {

namespace fs = std::filesystem;

// Where the module may be: velta-cli sits in bin/ with its modules in lib/velta/ (installed
// and in the build tree alike); the installed Velta sits in lib/velta/ itself.
std::vector<fs::path> ModuleCandidates() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    const fs::path folder = error ? fs::path(".") : program.parent_path();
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
    // Never unloaded: the archives it opens run its code until the process ends.
    void* module = dlopen(found->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        throw CannotLoad(*found, reason != nullptr ? reason : "unknown reason");
    }
    const auto entry = reinterpret_cast<OpenPostgresEntry>(dlsym(module, kOpenPostgresSymbol));
    if (entry == nullptr) throw CannotLoad(*found, "it is not a module of this velta");
    return entry;
}

}  // namespace

std::unique_ptr<Archive> OpenPostgresArchiveFromModule(const std::string& url) {
    return std::unique_ptr<Archive>(LoadEntry()(url));
}

}  // namespace archive

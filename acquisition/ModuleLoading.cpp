/*
 * Locates a module file relative to the running executable and loads it with dlopen, reporting a
 * failed load as text.
 */
#include "acquisition/ModuleLoading.h"

#include <dlfcn.h>

#include <system_error>

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(".") : program.parent_path();
}

std::filesystem::path FindModule(const std::string& name) {
    const std::filesystem::path folder = ProgramFolder();
    // For a program in /opt/bin the first candidate normalizes to /opt/lib/velta/name, the second
    // is /opt/bin/name.
    const std::filesystem::path candidates[] = {
        (folder / ".." / "lib" / "velta" / name).lexically_normal(), folder / name};
    for (const std::filesystem::path& candidate : candidates) {
        if (std::filesystem::exists(candidate)) return candidate;
    }
    return candidates[0];
}

ModuleEntry LoadModuleEntry(const std::filesystem::path& module, const char* symbol) {
    void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) {
        const char* reason = dlerror();
        return {reason != nullptr ? reason : "unknown reason", nullptr};
    }
    // The handle is not closed, so the returned address stays valid after this call.
    return {{}, dlsym(loaded, symbol)};
}

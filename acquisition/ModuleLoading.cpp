#include "acquisition/ModuleLoading.h"

#include <dlfcn.h>

#include <system_error>

std::filesystem::path ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(".") : program.parent_path();
}

ModuleEntry LoadModuleEntry(const std::filesystem::path& module, const char* symbol) {
    void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded == nullptr) {
        const char* reason = dlerror();
        return {reason != nullptr ? reason : "unknown reason", nullptr};
    }
    return {{}, dlsym(loaded, symbol)};
}

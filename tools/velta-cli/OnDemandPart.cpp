#include "tools/velta-cli/OnDemandPart.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tools/velta-cli/Arguments.h"

namespace {

// Parts sit in lib/velta beside the program's folder, in the build tree as once installed.
std::filesystem::path PartPath(const char* name) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path folder = error ? std::filesystem::path(".") : program.parent_path();
    return folder / ".." / "lib" / "velta" / (std::string("velta-cli-") + name + ".so");
}

}  // namespace

int RunOnDemandPart(const char* name, int& argc, char** argv, const CommandArgs& args) {
    const std::filesystem::path path = PartPath(name);
    // Kept loaded until the process ends: Qt's objects may outlive the entry's return.
    void* part = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (part == nullptr) {
        const char* reason = dlerror();
        return Failure(std::string("the ") + name + " command's part " +
                       path.lexically_normal().string() + " cannot be loaded (" +
                       (reason ? reason : "unknown reason") + "); reinstall velta");
    }
    const auto entry = reinterpret_cast<PartMain>(dlsym(part, kPartMainSymbol));
    if (entry == nullptr) {
        return Failure(std::string("the ") + name + " command's part " +
                       path.lexically_normal().string() +
                       " is not a part of this velta-cli; reinstall velta");
    }
    return entry(argc, argv, args);
}

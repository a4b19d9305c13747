/*
 * Loads a command's shared library when the command is run and passes control to its entry point,
 * whose result becomes the exit code.
 */
#include "tools/velta-cli/OnDemandPart.h"

#include <filesystem>
#include <string>

#include "acquisition/ModuleLoading.h"
#include "tools/velta-cli/Arguments.h"

int RunOnDemandPart(const char* name, int& argc, char** argv, const CommandArgs& args) {
    // Found relative to the program's folder, not the working directory; the name "x" gives
    // ../lib/velta/velta-cli-x.so.
    const std::filesystem::path path =
        ProgramFolder() / ".." / "lib" / "velta" / (std::string("velta-cli-") + name + ".so");
    const ModuleEntry loaded = LoadModuleEntry(path, kPartMainSymbol);
    if (!loaded.loadFailure.empty()) {
        return Failure(std::string("the ") + name + " command's part " +
                       path.lexically_normal().string() + " cannot be loaded (" +
                       loaded.loadFailure + "); reinstall velta");
    }
    if (loaded.entry == nullptr) {
        return Failure(std::string("the ") + name + " command's part " +
                       path.lexically_normal().string() +
                       " is not a part of this velta-cli; reinstall velta");
    }
    // The cast checks nothing: the library's function must have exactly the PartMain signature.
    return reinterpret_cast<PartMain>(loaded.entry)(argc, argv, args);
}

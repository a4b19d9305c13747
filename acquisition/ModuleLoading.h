// Modules the programs load on demand (velta-cli's Qt parts, the PostgreSQL archive): they sit
// in lib/velta, which is bin/../lib/velta for a program in bin/ (in the build tree and
// installed alike) and the installed Velta's own folder.
#pragma once

#include <filesystem>
#include <string>

// The folder of the running program; "." when it cannot be told.
std::filesystem::path ProgramFolder();

// Where the module file `name` is: bin/../lib/velta when it is there, else the program's own
// folder (when it is there too); the first place when it is in neither, for the message.
std::filesystem::path FindModule(const std::string& name);

struct ModuleEntry {
    std::string loadFailure;  // the loader's reason when the module could not be loaded
    void* entry = nullptr;    // null when it was not loaded or has no such symbol
};

// Loads `module` for the rest of the process (code it runs may outlive any caller) and looks up
// `symbol` in it.
ModuleEntry LoadModuleEntry(const std::filesystem::path& module, const char* symbol);

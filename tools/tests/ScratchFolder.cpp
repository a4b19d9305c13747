/*
 * Makes the folder's path from the caller's word and the process id, and hands out paths below it
 * as strings. Two objects with the same word in one process would share a folder.
 */
#include "tools/tests/ScratchFolder.h"

#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder(const std::string& what)
    : path_(fs::temp_directory_path() / ("velta-" + what + "-" + std::to_string(::getpid()))) {
    // Clears what an earlier process with the same id may have left.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;  // a test may have left a folder it made read-only
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& bytes) const {
    const fs::path file = path_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file.string();
}

std::string ScratchFolder::operator/(const std::string& name) const {
    return (path_ / name).string();
}

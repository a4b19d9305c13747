// The archive in one SQLite file (WAL mode, so readers never wait for a writer and writers
// queue behind each other within the busy time-out).
#pragma once

#include <memory>
#include <string>

#include "archive/Archive.h"
#include "archive/OpenArchive.h"

namespace archive {

std::unique_ptr<Archive> OpenSqliteArchive(const std::string& path, OpenMode mode);

}  // namespace archive

// The PostgreSQL archive lives in a module loaded on its first use, so a program that never
// opens one never loads libpq and the TLS, Kerberos and directory libraries it brings.
#pragma once

#include <memory>
#include <string>

#include "archive/Archive.h"

namespace archive {

// The module's entry: opens the archive at a PostgreSQL URL and hands over its ownership, or
// throws ArchiveError as OpenPostgresArchive does.
using OpenPostgresEntry = Archive* (*)(const std::string& url);
inline constexpr char kOpenPostgresSymbol[] = "VeltaOpenPostgresArchive";
inline constexpr char kPostgresModuleName[] = "velta-archive-postgres.so";

// Loads the module (once per process; it stays loaded) and opens the archive through it.
// Throws ArchiveError CannotOpen naming the module when it cannot be loaded.
std::unique_ptr<Archive> OpenPostgresArchiveFromModule(const std::string& url);

}  // namespace archive

// The "archive" subcommands of velta-cli, one function each; ArchiveCommand.cpp chooses the
// archive, dispatches and turns every failure into one line on stderr.
#pragma once

#include <string>

#include "archive/OpenArchive.h"
#include "tools/velta-cli/Arguments.h"
#include "tools/velta-cli/Commands.h"

// What an archive subcommand works with: its own arguments and the chosen archive's URL.
struct ArchiveSession {
    std::string url;
    CommandArgs args;

    std::unique_ptr<archive::Archive> Open(archive::OpenMode mode) const {
        return archive::OpenArchive(url, mode);
    }
};

// A refusal of the command line itself; main turns it into one line and exit 1.
struct ArchiveUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The arguments after the subcommand's name, with "--replace"-like flags taken out first.
ParsedArguments ParseArchiveArguments(const CommandArgs& args, const std::set<std::string>& options,
                                      std::size_t positional);

// A whole input file, or ArchiveUsageError naming it and the reason.
std::string ReadInputBytes(const std::string& path);
// Writes `bytes` to `path` atomically ("-" is standard output), or throws ArchiveUsageError.
void WriteOutputBytes(const std::string& path, const std::string& bytes);

int RunArchiveLocations(const ArchiveSession& session);
int RunArchiveAdd(const ArchiveSession& session);
int RunArchiveList(const ArchiveSession& session);
int RunArchiveRates(const ArchiveSession& session);
int RunArchiveExport(const ArchiveSession& session);
int RunArchiveImport(const ArchiveSession& session);
int RunArchiveSurvey(const ArchiveSession& session);

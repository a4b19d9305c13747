/*
 * Runs one archive subcommand per call. RunArchive takes an optional leading --archive URL, looks
 * the next argument up in a table and hands the matching function a session with the chosen URL
 * and the arguments that are left. The subcommands check their arguments and move file contents
 * through the helpers here, which report trouble by throwing ArchiveUsageError. RunSubcommand
 * catches what a subcommand throws and turns it into a message and the failure exit code.
 */
#include "tools/velta-cli/ArchiveCommand.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "acquisition/AtomicFile.h"
#include "acquisition/TextEncoding.h"
#include "archive/Csv.h"
#include "archive/DesktopSettingsFile.h"

namespace {

struct ArchiveSubcommand {
    const char* name;
    int (*run)(const ArchiveSession& session);
};

// The table RunArchive searches; names must match exactly, and a new subcommand needs a row here
// to be reachable.
constexpr ArchiveSubcommand kArchiveSubcommands[] = {
    {"locations", RunArchiveLocations}, {"add", RunArchiveAdd},       {"list", RunArchiveList},
    {"rates", RunArchiveRates},         {"export", RunArchiveExport}, {"import", RunArchiveImport},
    {"survey", RunArchiveSurvey},
};

constexpr char kSeeHelp[] = "; see velta-cli archive --help";

// Handlers are tried from top to bottom, so the one for std::exception must stay last:
// ArchiveUsageError derives from std::runtime_error and would otherwise get the "the archive
// command failed" prefix.
int RunSubcommand(const ArchiveSubcommand& command, const ArchiveSession& session) {
    try {
        return command.run(session);
    } catch (const archive::CsvError& error) {
        return Failure(std::string(error.what()) + "; correct the file and try again");
    } catch (const archive::ArchiveError& error) {
        return Failure(error.what());
    } catch (const ArchiveUsageError& error) {
        return Failure(error.what());
    } catch (const std::exception& error) {
        return Failure(std::string("the archive command failed: ") + error.what());
    }
}

// The archive the desktop program's Archive Settings chose comes after --archive and
// $VELTA_ARCHIVE, so both programs see the same archive.
std::string ChooseArchive(const std::string& option) {
    archive::ArchiveUrlSources sources{option, std::getenv("VELTA_ARCHIVE"), std::nullopt,
                                       std::getenv("XDG_DATA_HOME"), std::getenv("HOME")};
    // The settings file is looked up only when neither stronger source has a value; a
    // VELTA_ARCHIVE that is set but empty counts as unset. getenv gives null for an unset
    // variable, hence the null test before the first character is read.
    if (option.empty() && (sources.environment == nullptr || *sources.environment == '\0')) {
        sources.setting = archive::ArchiveUrlInSettingsFile(
            archive::DesktopSettingsPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
    }
    return archive::ChooseArchiveUrl(sources);
}

}  // namespace

ParsedArguments ParseArchiveArguments(const CommandArgs& args, const std::set<std::string>& options,
                                      std::size_t positional) {
    ParsedArguments parsed = ParseArguments(args, options);
    if (!parsed.error.empty()) throw ArchiveUsageError(parsed.error + kSeeHelp);
    // The count must match exactly. With `positional` 1, "JobA extra" is refused as "unexpected
    // argument extra"; of several extras the last is named.
    if (parsed.positional.size() != positional) {
        throw ArchiveUsageError((parsed.positional.size() < positional
                                     ? std::string("an argument is missing")
                                     : "unexpected argument " + parsed.positional.back()) +
                                kSeeHelp);
    }
    return parsed;
}

std::string ReadInputBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw ArchiveUsageError("cannot read " + path + ": " + std::strerror(errno) +
                                "; check the name");
    }
    // In large blocks: a measurements file may hold millions of lines.
    std::string bytes;
    std::error_code unknownSize;
    // The size only saves reallocations. Where it cannot be had, as for a pipe, the error code
    // takes the failure and reading goes on without a reservation.
    const auto size = std::filesystem::file_size(path, unknownSize);
    if (!unknownSize) bytes.reserve(size);
    std::array<char, 1 << 16> block;
    // The last block is usually short, which makes read() fail although bytes arrived, so gcount()
    // must be asked too. A file of 70000 bytes gives 65536, then 4464 with a failed read, then 0,
    // which ends the loop.
    while (in.read(block.data(), block.size()) || in.gcount() > 0) {
        bytes.append(block.data(), static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end also sets the fail state, so only bad() tells a real read error from a
    // normal end.
    if (in.bad()) {
        throw ArchiveUsageError("cannot read " + path + ": " + std::strerror(errno));
    }
    return bytes;
}

void WriteOutputBytes(const std::string& path, const std::string& bytes) {
    if (path == "-") {
        std::cout << bytes << std::flush;
        return;
    }
    const AtomicWriteResult written = WriteFileAtomically(path, bytes);
    if (written.status != AtomicWriteStatus::Written) {
        throw ArchiveUsageError(path + " was not written: " +
                                EncodeUtf8(FailureReasonText(written)) + "; choose another file");
    }
}

int RunArchive(const CommandArgs& args) {
    std::string option;
    std::size_t next = 0;
    // --archive is recognised only before the subcommand's name; after it, the subcommand's own
    // parser refuses it as an unknown option.
    if (!args.empty() && args[0] == "--archive") {
        if (args.size() < 2) return Failure(std::string("--archive needs a URL") + kSeeHelp);
        option = args[1];
        next = 2;
    }
    // Holds both for no arguments at all (0 == 0) and for "--archive URL" with nothing after it (2
    // == 2), so args[next] below is in range.
    if (next == args.size()) return Failure(std::string("archive needs a command") + kSeeHelp);
    const std::string& name = args[next];
    for (const ArchiveSubcommand& command : kArchiveSubcommands) {
        if (name == command.name) {
            const ArchiveSession session{
                ChooseArchive(option),
                CommandArgs(args.begin() + static_cast<std::ptrdiff_t>(next) + 1, args.end())};
            return RunSubcommand(command, session);
        }
    }
    return Failure("unknown archive command " + name + kSeeHelp);
}

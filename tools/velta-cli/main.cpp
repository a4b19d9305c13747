// velta-cli: downloads the readings of a gauge into a data file and shows a file's statistics,
// without a window.
#include <iostream>
#include <span>
#include <string>

#include "VeltaVersion.h"
#include "tools/velta-cli/Commands.h"
#include "tools/velta-cli/OnDemandPart.h"

namespace {

struct Subcommand {
    const char* name;
    const char* usage;
    int (*run)(const CommandArgs& args);  // runs in velta-cli itself, or
    const char* part;                     // in this on-demand part (a command that needs Qt)
};

// One line per subcommand.
constexpr Subcommand kSubcommands[] = {
    {"download",
     "download --port DEVICE [--units mm|in] [--resolution high|low] [--timeout SECONDS] "
     "--output FILE",
     nullptr, "download"},
    {"show", "show FILE [--file ALL|FILE01|FILE02|FILE03|FILE04|FILE05]", RunShow, nullptr},
    {"export", "export FILE --output OUT.xls", RunExport, nullptr},
    {"report", "report FILE --output OUT.pdf", nullptr, "report"},
};

// In the shape help2man turns into the manual page: usage lines, a description, then each
// command and option with its text two spaces to the right.
void PrintHelp(std::ostream& out) {
    const char* lead = "Usage: ";
    for (const Subcommand& command : kSubcommands) {
        out << lead << "velta-cli " << command.usage << '\n';
        lead = "  or:  ";
    }
    out << lead
        << "velta-cli --help | --version\n"
           "Downloads the readings of a thickness gauge into a data file, and shows, exports\n"
           "or prints the readings of a data file, without a window.\n"
           "\n"
           "Commands:\n"
           "  download  read the five memory files of the gauge on DEVICE (for example\n"
           "            /dev/ttyUSB0) into a data file. Defaults: inches, HIGH resolution,\n"
           "            5 seconds to wait for the gauge's first byte.\n"
           "  show      print the statistics, default limits and band counts of a data file\n"
           "            for all five files (ALL, the default) or for one of them.\n"
           "  export    write the readings of a data file to an Excel 97-2003 workbook.\n"
           "  report    write the three printed report pages of a data file as a PDF.\n"
           "\n"
           "Options:\n"
           "  --help     show this text; after a command, that command's usage\n"
           "  --version  show the version\n";
}

// "velta-cli show --help" asks for the usage, not for a file named "--help".
bool AsksForHelp(const CommandArgs& args) {
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    if (arguments.size() < 2) {
        PrintHelp(std::cerr);
        return kExitUsage;
    }
    const std::string first = arguments[1];
    if (first == "--help" || first == "-h") {
        PrintHelp(std::cout);
        return kExitOk;
    }
    if (first == "--version") {
        std::cout << "velta-cli " << kVeltaVersion << '\n';
        return kExitOk;
    }
    for (const Subcommand& command : kSubcommands) {
        if (first == command.name) {
            const CommandArgs rest(arguments.begin() + 2, arguments.end());
            if (AsksForHelp(rest)) {
                std::cout << "Usage: velta-cli " << command.usage << '\n';
                return kExitOk;
            }
            if (command.part != nullptr) return RunOnDemandPart(command.part, argc, argv, rest);
            return command.run(rest);
        }
    }
    std::cerr << "velta-cli: unknown command " << first << "\n\n";
    PrintHelp(std::cerr);
    return kExitUsage;
}

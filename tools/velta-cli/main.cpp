// velta-cli: downloads the readings of a gauge into a data file and shows a file's statistics,
// without a window.
#include <iostream>
#include <span>
#include <string>

#include "VeltaVersion.h"
#include "tools/velta-cli/Commands.h"
#include "tools/velta-cli/OnDemandPart.h"

namespace {

// Picks the subcommand named by the first argument and hands it the arguments after it. One table
// drives the dispatch, the usage lines of the general help and the usage shown for a single
// command. Each row has either a function to call directly or the name of a part to load, with the
// other left null. main deals with the general help and version options first, then searches the
// table, and the chosen command's result becomes the exit status.
struct Subcommand {
    const char* name;
    // Starts with the command's name, because the code that prints it puts "velta-cli " in front.
    // A command with several forms keeps them in this one string, and each further form carries
    // its own line break and "  or:  velta-cli " lead.
    const char* usage;
    int (*run)(const CommandArgs& args);  // runs in velta-cli itself, or
    const char* part;                     // in this on-demand part (a command that needs Qt)
};

// One line per subcommand.
constexpr Subcommand kSubcommands[] = {
    {"download",
     "download --port DEVICE [--units mm|in] [--resolution high|low] [--timeout SECONDS] "
     "--output FILE",
     RunDownload, nullptr},
    {"show", "show FILE [--file ALL|FILE01|FILE02|FILE03|FILE04|FILE05]", RunShow, nullptr},
    {"export", "export FILE --output OUT.xls", RunExport, nullptr},
    {"report", "report FILE --output OUT.pdf", nullptr, "report"},
    {"archive",
     "archive [--archive URL] locations JOB --import LOCATIONS.csv --units mm|in\n"
     "  or:  velta-cli archive [--archive URL] locations JOB --export LOCATIONS.csv|-\n"
     "  or:  velta-cli archive [--archive URL] add DATAFILE --date YYYY-MM-DD [--job JOB] "
     "[--operator NAME] [--units mm|in] [--replace]\n"
     "  or:  velta-cli archive [--archive URL] list [--job JOB]\n"
     "  or:  velta-cli archive [--archive URL] rates JOB [--max-interval YEARS] "
     "[--output FILE.csv|FILE.xlsx|-]\n"
     "  or:  velta-cli archive [--archive URL] export JOB --output FILE.csv\n"
     "  or:  velta-cli archive [--archive URL] import FILE.csv\n"
     "  or:  velta-cli archive [--archive URL] survey ID --output DATAFILE",
     RunArchive, nullptr},
};

// In the shape help2man turns into the manual page: usage lines, a description, then each
// command and option with its text two spaces to the right.
void PrintHelp(std::ostream& out) {
    // Both leads are seven characters wide, so "velta-cli" starts in the same column on every
    // usage line.
    const char* lead = "Usage: ";
    for (const Subcommand& command : kSubcommands) {
        out << lead << "velta-cli " << command.usage << '\n';
        lead = "  or:  ";
    }
    // By now lead is "  or:  ", since the table has rows. The text below is fixed: a new row in
    // the table adds its usage line above by itself, but its entry under "Commands:" has to be
    // written here by hand.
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
           "  archive   keep every survey of a job by location and work out corrosion rates,\n"
           "            remaining life and the next inspection date (commands below).\n"
           "\n"
           "Archive commands:\n"
           "  locations  define or replace a job's locations from a CSV file with the header\n"
           "             location,file,row,nominal,tmin,description (description optional;\n"
           "             file 1-5 and row 1-100 are the gauge memory slot of the location).\n"
           "             --export writes a job's locations in that layout.\n"
           "  add        store a data file as a survey of a job on a date. The job defaults\n"
           "             to the file's job name, the operator to the file's operator; the job\n"
           "             needs its locations first. --replace replaces a survey of that date.\n"
           "  list       one line per survey: id, job, date, operator, number of readings.\n"
           "  rates      one row per location: first, previous and last measurement, long- and\n"
           "             short-term corrosion rate, remaining life (years), next inspection\n"
           "             and flags (below-tmin, growth, short-interval). The next inspection\n"
           "             is at most --max-interval years away (default 10). Written as CSV\n"
           "             (standard output by default) or, for a .xlsx name, as a workbook.\n"
           "  export     write a job's measurements, one row per measurement, with the header\n"
           "             job,location,file,row,nominal,tmin,units,date,thickness,operator.\n"
           "  import     read such a file (columns in any order, others ignored); jobs,\n"
           "             locations and surveys it needs are made. All or nothing.\n"
           "  survey     give a survey back as a data file, byte for byte as it was added.\n"
           "\n"
           "The archive is --archive URL, else $VELTA_ARCHIVE, else the SQLite file\n"
           "$XDG_DATA_HOME/velta/archive.sqlite (~/.local/share/velta/archive.sqlite). A URL\n"
           "is a file path or sqlite:PATH, or postgresql://... (or postgres://...) for a\n"
           "PostgreSQL archive a team shares, in libpq's URI form: a service name, ~/.pgpass\n"
           "and sslmode work as usual, so no password is needed on the command line.\n"
           "Every failure is one line on standard error with exit status 1; the archive\n"
           "is left as it was.\n"
           "\n"
           "Options:\n"
           "  --help     show this text; after a command, that command's usage\n"
           "  --version  show the version\n";
}

// "velta-cli show --help" asks for the usage, not for a file named "--help".
bool AsksForHelp(const CommandArgs& args) {
    // The whole list is searched, so "show --file BAD --help" also prints the usage and the bad
    // value is never looked at. A data file with that very name can still be given as "./--help".
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::span<char*> arguments(argv, static_cast<std::size_t>(argc));
    // With fewer than two entries there is no arguments[1] to read below. Help that was not asked
    // for goes to standard error with the usage exit code, while --help prints the same text to
    // standard output and succeeds, so it can be piped.
    if (arguments.size() < 2) {
        PrintHelp(std::cerr);
        return kExitUsage;
    }
    const std::string first = arguments[1];
    if (first == "--help" || first == "-h") {
        PrintHelp(std::cout);
        return kExitOk;
    }
    // The version option counts only as the first argument; after a command name it is passed on
    // to that command like any other argument.
    if (first == "--version") {
        std::cout << "velta-cli " << kVeltaVersion << '\n';
        return kExitOk;
    }
    for (const Subcommand& command : kSubcommands) {
        // The name must match in full, so "sho" finds nothing and ends up at the unknown command
        // message.
        if (first == command.name) {
            // Skips the program and command names: "velta-cli show a.dat --file ALL" leaves
            // "a.dat", "--file" and "ALL". With nothing after the command, begin() + 2 equals
            // end() and the list is empty.
            const CommandArgs rest(arguments.begin() + 2, arguments.end());
            // Asked before the command is started, so "report --help" answers without loading the
            // part and Qt.
            if (AsksForHelp(rest)) {
                std::cout << "Usage: velta-cli " << command.usage << '\n';
                return kExitOk;
            }
            // This test must come before the call below, because run is null in a row that names a
            // part. The part gets main's own argc and argv, still complete, for its Qt application
            // object, and the command's arguments separately in rest.
            if (command.part != nullptr) return RunOnDemandPart(command.part, argc, argv, rest);
            return command.run(rest);
        }
    }
    // Reached only when no row matched. The message comes before the long help text, and both go
    // to standard error, which leaves standard output empty for a calling script.
    std::cerr << "velta-cli: unknown command " << first << "\n\n";
    PrintHelp(std::cerr);
    return kExitUsage;
}

// archive locations (import and export), list, rates, export: what is known about a job.
#include <iostream>

#include "archive/Csv.h"
#include "archive/ExportMeasurements.h"
#include "archive/LocationsCsv.h"
#include "archive/RatesTable.h"
#include "archive/RatesWorkbook.h"
#include "tools/velta-cli/ArchiveCommand.h"

namespace {

using namespace archive;

// Units have no default here: a missing option and an unknown unit are both refused, each with its
// own message.
Units RequireUnits(const ParsedArguments& parsed) {
    const auto text = parsed.Option("--units");
    if (!text) throw ArchiveUsageError("give the job's units with --units mm|in");
    const auto units = ParseUnits(*text);
    if (!units) throw ArchiveUsageError("--units takes mm or in, not " + *text);
    return *units;
}

// Without the option the default interval applies. The test is written as !(x > 0) so that a NaN
// is refused along with 0 and negative numbers.
double MaxInterval(const ParsedArguments& parsed) {
    const auto text = parsed.Option("--max-interval");
    if (!text) return kDefaultMaxIntervalYears;
    const auto years = ParseDecimal(*text);
    if (!years || !(*years > 0)) {
        throw ArchiveUsageError("--max-interval takes a number of years above 0, not " + *text);
    }
    return *years;
}

// Compares backwards from the last character, ignoring case, so "Rates.XLSX" ends with ".xlsx".
// The length test comes first because a text shorter than `end` would be read past its beginning.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           std::equal(end.rbegin(), end.rend(), text.rbegin(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

}  // namespace

// Works in one of two directions, with --export looked at first; giving both is an error, and so
// is giving neither.
int RunArchiveLocations(const ArchiveSession& session) {
    const ParsedArguments parsed =
        ParseArchiveArguments(session.args, {"--import", "--units", "--export"}, 1);
    if (const auto output = parsed.Option("--export")) {
        if (parsed.Option("--import")) {
            throw ArchiveUsageError("give either --import or --export, not both");
        }
        const auto archive = session.Open(OpenMode::Existing);
        WriteOutputBytes(*output,
                         FormatLocationsCsv(RequireJob(*archive, parsed.positional[0]).locations));
        return kExitOk;
    }
    const auto file = parsed.Option("--import");
    if (!file) {
        throw ArchiveUsageError(
            "give the locations file with --import LOCATIONS.csv, or write it with --export");
    }
    // Units and file are both checked before the archive is opened, so a mistake in either leaves
    // the archive untouched and creates none.
    const Units units = RequireUnits(parsed);
    std::vector<Location> locations;
    try {
        // Only CsvError is caught, to put the file's name in front of the parser's message; an
        // unreadable file already has its name in the ArchiveUsageError that passes through.
        locations = ParseLocationsCsv(ReadInputBytes(*file));
    } catch (const CsvError& error) {
        throw ArchiveUsageError(*file + ": " + error.what() +
                                "; correct the file, nothing was changed");
    }
    const Job job{parsed.positional[0], units, std::move(locations)};
    const auto archive = session.Open(OpenMode::CreateIfMissing);
    // The job goes in within a transaction, and the line reporting it is printed only after
    // Commit() has returned. If PutJob throws, Commit is not reached.
    Transaction transaction(*archive);
    archive->PutJob(job);
    transaction.Commit();
    std::cout << "job " << job.name << ": " << job.locations.size() << " locations in "
              << UnitsText(units) << '\n';
    return kExitOk;
}

// Prints one line per survey with tabs between the fields. The id comes first; it is what "archive
// survey" takes as its argument. Without --job the filter passed on is empty.
int RunArchiveList(const ArchiveSession& session) {
    const ParsedArguments parsed = ParseArchiveArguments(session.args, {"--job"}, 0);
    const auto archive = session.Open(OpenMode::Existing);
    for (const SurveySummary& survey : archive->ListSurveys(parsed.Option("--job"))) {
        std::cout << survey.id << '\t' << survey.job << '\t' << FormatIsoDate(survey.date) << '\t'
                  << survey.operatorName << '\t' << survey.readings << '\n';
    }
    return kExitOk;
}

int RunArchiveRates(const ArchiveSession& session) {
    const ParsedArguments parsed =
        ParseArchiveArguments(session.args, {"--max-interval", "--output"}, 1);
    const double maxInterval = MaxInterval(parsed);
    // The default "-" does not end in .xlsx, so without --output the table goes to standard output
    // as CSV. Only a name ending in .xlsx selects the workbook.
    const std::string output = parsed.Option("--output").value_or("-");
    const auto archive = session.Open(OpenMode::Existing);
    const RatesTable table = ComputeRatesTable(*archive, parsed.positional[0], maxInterval);
    if (EndsWith(output, ".xlsx")) {
        // The workbook writer returns its failure as text, empty on success; throwing it brings it
        // to the same handler as the other refusals.
        const std::string failure = WriteRatesWorkbook(output, table);
        if (!failure.empty()) throw ArchiveUsageError(failure);
    } else {
        WriteOutputBytes(output, FormatRatesCsv(table));
    }
    return kExitOk;
}

// Unlike rates, this command insists on --output, though "-" is accepted and sends the
// measurements to standard output.
int RunArchiveExport(const ArchiveSession& session) {
    const ParsedArguments parsed = ParseArchiveArguments(session.args, {"--output"}, 1);
    const auto output = parsed.Option("--output");
    if (!output) throw ArchiveUsageError("give the file to write with --output FILE.csv");
    const auto archive = session.Open(OpenMode::Existing);
    WriteOutputBytes(*output, ExportMeasurements(*archive, parsed.positional[0]));
    return kExitOk;
}

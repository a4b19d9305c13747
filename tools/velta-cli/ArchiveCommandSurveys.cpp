// archive add, import, survey: surveys in and out.
#include <algorithm>
#include <iostream>

#include "archive/AddSurvey.h"
#include "archive/Csv.h"
#include "archive/ImportMeasurements.h"
#include "archive/SurveyDataFile.h"
#include "tools/velta-cli/ArchiveCommand.h"

namespace {

using namespace archive;

constexpr char kReplaceFlag[] = "--replace";

// The date is mandatory; a missing one and a malformed one get different messages.
Date RequireDate(const ParsedArguments& parsed) {
    const auto text = parsed.Option("--date");
    if (!text) throw ArchiveUsageError("give the survey's date with --date YYYY-MM-DD");
    const auto date = ParseIsoDate(*text);
    if (!date) throw ArchiveUsageError("--date takes a date as YYYY-MM-DD, not " + *text);
    return *date;
}

// An absent option gives nullopt, which leaves the units open in the request, whereas an unknown
// unit is an error and is not treated as absent.
std::optional<Units> OptionalUnits(const ParsedArguments& parsed) {
    const auto text = parsed.Option("--units");
    if (!text) return std::nullopt;
    const auto units = ParseUnits(*text);
    if (!units) throw ArchiveUsageError("--units takes mm or in, not " + *text);
    return units;
}

}  // namespace

int RunArchiveAdd(const ArchiveSession& session) {
    CommandArgs args = session.args;
    // ParseArguments gives every option a value, so this bare flag has to come out first; left in,
    // it would be refused as unknown. "FILE --replace --job J" becomes "FILE --job J". The work is
    // done on a copy because the session is const.
    const auto flag = std::find(args.begin(), args.end(), kReplaceFlag);
    const bool replace = flag != args.end();
    if (replace) args.erase(flag);
    const ParsedArguments parsed =
        ParseArchiveArguments(args, {"--job", "--date", "--operator", "--units"}, 1);
    AddRequest request;
    request.dataFile = parsed.positional[0];
    request.job = parsed.Option("--job");
    request.date = RequireDate(parsed);
    request.operatorName = parsed.Option("--operator");
    request.units = OptionalUnits(parsed);
    request.replace = replace;
    // Opened only after all options have been accepted, since this mode may create the archive and
    // a mistyped date should not leave a new one behind.
    const auto archive = session.Open(OpenMode::CreateIfMissing);
    const AddOutcome outcome = AddSurvey(*archive, request);
    std::cout << "survey " << outcome.id << ": " << outcome.readings << " readings at "
              << outcome.locations << " locations\n";
    return kExitOk;
}

int RunArchiveImport(const ArchiveSession& session) {
    const ParsedArguments parsed = ParseArchiveArguments(session.args, {}, 1);
    const std::string& file = parsed.positional[0];
    // Reading comes before opening, so a file that cannot be read does not cause an archive to be
    // created.
    const std::string bytes = ReadInputBytes(file);
    const auto archive = session.Open(OpenMode::CreateIfMissing);
    ImportOutcome outcome;
    try {
        // The message below promises that nothing was imported, so ImportMeasurements has to leave
        // the archive unchanged whenever it throws CsvError.
        outcome = ImportMeasurements(*archive, bytes);
    } catch (const CsvError& error) {
        throw ArchiveUsageError(file + ": " + error.what() +
                                "; correct the file, nothing was imported");
    }
    std::cout << "imported " << outcome.measurements << " measurements in " << outcome.surveys
              << " surveys (" << outcome.jobs << " new jobs, " << outcome.locations
              << " new locations)\n";
    return kExitOk;
}

// Writes one stored survey back out as a data file. The output option and the id's form are
// checked before the archive is opened.
int RunArchiveSurvey(const ArchiveSession& session) {
    const ParsedArguments parsed = ParseArchiveArguments(session.args, {"--output"}, 1);
    const auto output = parsed.Option("--output");
    if (!output) throw ArchiveUsageError("give the data file to write with --output DATAFILE");
    const auto id = ParseWholeNumber(parsed.positional[0]);
    if (!id) {
        throw ArchiveUsageError(
            "the survey id is a number (velta-cli archive list shows them), not " +
            parsed.positional[0]);
    }
    const auto archive = session.Open(OpenMode::Existing);
    // An id can be a valid number and still belong to no survey; that case comes back as an empty
    // optional and is refused before any file is written.
    const std::optional<Survey> survey = archive->LoadSurvey(*id);
    if (!survey) {
        throw ArchiveUsageError("the archive has no survey " + parsed.positional[0] +
                                "; velta-cli archive list shows them");
    }
    WriteOutputBytes(*output, DataFileOfSurvey(*survey));
    return kExitOk;
}

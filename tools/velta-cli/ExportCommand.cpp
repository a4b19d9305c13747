// velta-cli export: a data file as an Excel 97-2003 workbook, as "Save As Excel" writes it.
#include <string>

#include "acquisition/SharedState.h"
#include "acquisition/TextEncoding.h"
#include "report/ExcelExport.h"
#include "tools/velta-cli/Arguments.h"
#include "tools/velta-cli/Commands.h"
#include "tools/velta-cli/InputFile.h"

namespace {

constexpr char kUsage[] = "export FILE --output OUT.xls";

}  // namespace

// Mistakes in the command line return the usage exit code together with the usage line; failures
// while reading or writing return kExitFailure.
int RunExport(const CommandArgs& args) {
    const ParsedArguments parsed = ParseArguments(args, {"--output"});
    if (!parsed.error.empty()) return UsageError(parsed.error, kUsage);
    if (parsed.positional.size() != 1) return UsageError("give exactly one data file", kUsage);
    const auto output = parsed.Option("--output");
    if (!output) return UsageError("give the workbook to write with --output", kUsage);

    const auto input = ReadInputFile(parsed.positional.front());
    // ReadInputFile has already explained the problem on stderr, so a second message here would
    // only repeat it.
    if (!input) return kExitFailure;
    const ExportResult exported =
        ExportReadingsToExcel(input->readings, std::filesystem::path(*output));
    if (!exported.succeeded) return Failure(EncodeUtf8(exported.message));
    // A notice accompanies a workbook that was written, so it does not change the exit code.
    if (!exported.notice.empty()) Notice(EncodeUtf8(exported.notice));
    return kExitOk;
}

// velta-cli report: the readings and job header of a data file as the three printed report
// pages in a PDF, laid out as on paper (one logical unit is 1/96 inch).
#include <QString>
#include <string>

#include "acquisition/SharedState.h"
#include "report/qt/ReportPainting.h"
#include "tools/velta-cli/Arguments.h"
#include "tools/velta-cli/Commands.h"
#include "tools/velta-cli/InputFile.h"

namespace {

constexpr char kUsage[] = "report FILE --output OUT.pdf";

}  // namespace

int RunReport(const CommandArgs& args) {
    const ParsedArguments parsed = ParseArguments(args, {"--output"});
    if (!parsed.error.empty()) return UsageError(parsed.error, kUsage);
    if (parsed.positional.size() != 1) return UsageError("give exactly one data file", kUsage);
    const auto output = parsed.Option("--output");
    if (!output) return UsageError("give the PDF to write with --output", kUsage);

    const auto input = ReadInputFile(parsed.positional.front());
    if (!input) return kExitFailure;
    const auto error = WriteReportPdf(QString::fromStdString(*output),
                                      ReportContents{input->readings, input->header});
    if (error) return Failure(error->toStdString());
    return kExitOk;
}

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

// The report prints the shared header texts, as the sheet's edits would have set them.
void UseHeader(const HeaderTexts& header) {
    g_strJobName = header.jobName;
    g_strDate = header.date;
    g_strOperator = header.operatorName;
    g_strComment1 = header.comments[0];
    g_strComment2 = header.comments[1];
    g_strComment3 = header.comments[2];
    g_strComment4 = header.comments[3];
}

}  // namespace

int RunReport(const CommandArgs& args) {
    const ParsedArguments parsed = ParseArguments(args, {"--output"});
    if (!parsed.error.empty()) return UsageError(parsed.error, kUsage);
    if (parsed.positional.size() != 1) return UsageError("give exactly one data file", kUsage);
    const auto output = parsed.Option("--output");
    if (!output) return UsageError("give the PDF to write with --output", kUsage);

    const auto input = ReadInputFile(parsed.positional.front());
    if (!input) return kExitFailure;
    ReadingGrid = input->readings;
    UseHeader(input->header);

    const auto error = WriteReportPdf(QString::fromStdString(*output));
    if (error) return Failure(error->toStdString());
    return kExitOk;
}

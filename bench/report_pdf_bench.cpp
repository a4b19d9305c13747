// Figure for the printed report: writing the three pages of 500 readings as a PDF.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "report/qt/ReportPainting.h"

namespace {

// Times writing the report as a PDF to one path in a temporary folder, which is deleted when the
// function returns.
void BM_WriteReportPdf(benchmark::State& state) {
    ReportContents contents;
    for (auto& file : contents.readings) file.fill(L"12.34");
    contents.header.jobName = L"Hull 7";
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("report.pdf"));
    for (auto _ : state) {
        // A result that tests true means failure here.
        if (WriteReportPdf(path, contents)) {
            state.SkipWithError("the report could not be written");
            break;
        }
    }
}
BENCHMARK(BM_WriteReportPdf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must precede the application object, which picks its platform plugin when constructed; a
    // value already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return EXIT_SUCCESS;
}

// render-report: draws the band chart and the three report pages of a data file as PNG
// pictures, to look at what the sheet's chart and the printed report show.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <filesystem>
#include <iostream>
#include <string>

#include "acquisition/DataFile.h"
#include "acquisition/TextEncoding.h"
#include "chart/BandChart.h"
#include "report/qt/QPainterCanvas.h"
#include "report/qt/ReportPainting.h"
#include "sheet/DefaultBandColours.h"
#include "sheet/MemorySheet.h"
#include "sheet/ReadingStatistics.h"
#include "sheet/VeltaSession.h"

namespace {

constexpr int kPageDotsPerInch = 150;
constexpr double kA4WidthInches = 8.27;
constexpr double kA4HeightInches = 11.69;
constexpr int kChartMagnification = 4;
// The chart reaches 3 pixels left of its control and 130 below; a margin shows all of it.
constexpr int kChartMargin = 8;
constexpr int kChartWidth = 170;
constexpr int kChartHeight = 135;

// The band summary a sheet showing "ALL" would count for these readings.
void CountBands(VeltaSession& session) {
    MemorySheet sheet;
    sheet.Fill(session.ReadingGrid);
    ReadingStatistics statistics(sheet, session, DefaultBandColour);
    statistics.SetDefaultLimitsAll();
    statistics.CountBandsAll();
}

bool Save(const QImage& image, const std::filesystem::path& path) {
    if (image.save(QString::fromStdString(path.string()))) return true;
    std::cerr << "render-report: cannot write " << path << '\n';
    return false;
}

bool RenderChart(const std::filesystem::path& folder, const BandSummary& summary) {
    QImage image(kChartWidth * kChartMagnification, kChartHeight * kChartMagnification,
                 QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));  // the sheet's face colour behind the chart
    QPainter painter(&image);
    painter.scale(kChartMagnification, kChartMagnification);
    painter.translate(kChartMargin, 0);
    QPainterCanvas canvas(painter);
    DrawBandChart(canvas, summary);
    painter.end();
    return Save(image, folder / "chart.png");
}

bool RenderPage(const std::filesystem::path& folder, int page, const ReportContents& contents) {
    QImage image(static_cast<int>(kA4WidthInches * kPageDotsPerInch),
                 static_cast<int>(kA4HeightInches * kPageDotsPerInch), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintReportPage(painter, page, kPageDotsPerInch, contents);
    painter.end();
    return Save(image, folder / ("page-" + std::to_string(page) + ".png"));
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 3) {
        std::cerr << "Usage: render-report DATAFILE FOLDER\n"
                     "Writes chart.png and page-1.png … page-3.png into FOLDER.\n";
        return 2;
    }
    VeltaSession session;
    const LoadResult loaded = LoadDataFileIntoGrid(std::filesystem::path(argv[1]), session);
    if (!loaded.Usable()) {
        std::cerr << "render-report: " << EncodeUtf8(loaded.message) << '\n';
        return 1;
    }
    StoreSharedHeaderTexts(loaded.contents.header, session);
    CountBands(session);

    const std::filesystem::path folder(argv[2]);
    bool written = RenderChart(folder, session);
    const ReportContents contents = ReportContentsOf(session);
    for (int page = 1; page <= 3; ++page) written = RenderPage(folder, page, contents) && written;
    return written ? 0 : 1;
}

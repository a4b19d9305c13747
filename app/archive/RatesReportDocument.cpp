/*
 * Wraps the rates contents as a landscape print document whose drawing function paints one page
 * per call.
 */
#include "app/archive/RatesReportDocument.h"

#include <memory>

#include "report/qt/QPainterCanvas.h"

PrintDocument RatesReportDocument(RatesReportContents contents) {
    // Counted before the contents are moved from; copies of the drawing function then share one
    // immutable object.
    const int pages = RatesReportPageCount(contents.rows.size());
    auto shared = std::make_shared<const RatesReportContents>(std::move(contents));
    return {[shared](QPainter& dc, PrintJobInfo& job) {
                QPainterCanvas canvas(dc);
                PrintRatesReportPage(canvas, job, *shared);
            },
            pages, QPageLayout::Landscape,
            QStringLiteral("Velta rates %1").arg(QString::fromStdWString(shared->job))};
}

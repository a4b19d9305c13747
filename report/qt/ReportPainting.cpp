/*
 * Puts the report pages onto a QPainter and turns them into a PDF file. WriteReportPdf calls
 * PaintReportPage once per page, which scales the painter to report units and passes it to
 * DrawReportPage, where a fresh canvas hands the drawing to PrintReportPage. The bytes collect in
 * memory and reach the disk in one atomic write at the end. A failure to start the PDF or to write
 * it comes back as the same kind of sentence, with path and reason filled in.
 */
#include "report/qt/ReportPainting.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <filesystem>
#include <string_view>

#include "acquisition/AtomicFile.h"
#include "report/ReportPage.h"
#include "report/qt/QPainterCanvas.h"
#include "sheet/VeltaSession.h"

namespace {

constexpr int kReportUnitsPerInch = 96;
constexpr int kPdfDotsPerInch = 1200;
// About what a printer cannot reach at the paper's edge; the page is laid out from there.
constexpr double kPrinterMarginMillimetres = 6.35;

QString CannotWrite(const QString& path, const QString& reason) {
    return QStringLiteral(
               "Cannot write the report to \"%1\": %2. Choose a folder you can write "
               "to and try again.")
        .arg(path, reason);
}

}  // namespace

double ReportUnitScale(int dotsPerInch) {
    // The cast comes before the division: 1200 / 96 gives 12.5, where integer division would give
    // 12 and shrink the page.
    return static_cast<double>(dotsPerInch) / kReportUnitsPerInch;
}

void DrawReportPage(QPainter& painter, PrintJobInfo& job, const ReportContents& contents) {
    QPainterCanvas canvas(painter);
    PrintReportPage(canvas, job, contents);
}

void PaintReportPage(QPainter& painter, int page, int dotsPerInch, const ReportContents& contents) {
    // Saving and restoring keeps the scale from piling up: without it page 2 would be drawn at
    // 12.5 × 12.5 on a 1200 dpi device.
    painter.save();
    const double scale = ReportUnitScale(dotsPerInch);
    painter.scale(scale, scale);
    PrintJobInfo job{page, 1, kReportPageCount};
    DrawReportPage(painter, job, contents);
    painter.restore();
}

// The whole document is made in memory first: a PDF cannot be streamed into place, and the
// shared atomic write refuses devices and pipes instead of renaming a file over them.
std::optional<QString> WriteReportPdf(const QString& path, const ReportContents& contents) {
    QByteArray pdf;
    {
        // The buffer writes into pdf, so pdf is declared outside this block and outlives it.
        // Painter, writer and buffer are gone before the bytes are read below.
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(kPdfDotsPerInch);
        writer.setTitle(QStringLiteral("Velta report"));
        writer.setCreator(QStringLiteral("Velta"));
        const QMarginsF margins(kPrinterMarginMillimetres, kPrinterMarginMillimetres,
                                kPrinterMarginMillimetres, kPrinterMarginMillimetres);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, margins,
                                         QPageLayout::Millimeter));
        QPainter painter;
        if (!painter.begin(&writer)) {
            return CannotWrite(path, QStringLiteral("the PDF could not be started"));
        }
        for (int page = 1; page <= kReportPageCount; ++page) {
            // The writer already stands on a first page when painting begins, so a call for page 1
            // would leave a blank sheet in front.
            if (page > 1) writer.newPage();
            PaintReportPage(painter, page, writer.resolution(), contents);
        }
        painter.end();
    }
    const AtomicWriteResult written = WriteFileAtomically(
        std::filesystem::path(QFile::encodeName(path).toStdString()),
        std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
    if (written.status == AtomicWriteStatus::Written) return std::nullopt;
    return CannotWrite(path, QString::fromStdWString(FailureReasonText(written)));
}

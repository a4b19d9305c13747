/*
 * Draws a document's pages through one loop, whether they end up on screen or on paper.
 * PaintPreview and OnFilePrint each set up a CPrintInfo and a painter and call PrintPages, which
 * sets the page number, maps the coordinates and calls the document's drawPage for each page.
 * StartPreview gets a printer and hands it to a new preview view, which calls back into
 * PaintPreview. OnFilePrint gets a printer of its own, apart from the preview's.
 */
#include "app/report/CWrapperView.h"

#include <QPrinter>
#include <algorithm>
#include <memory>

#include "app/CVeltaView.h"
#include "app/CommandIds.h"
#include "app/MessageBoxService.h"
#include "app/PrintDialogService.h"
#include "app/report/CMainFrame1.h"
#include "app/report/CMyPreviewView.h"
#include "report/qt/ReportPainting.h"

namespace {

constexpr int kReportUnitsPerInch = 96;
constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 560;

struct PageRange {
    int first;
    int last;
};

// The pages the user chose in the dialog, within the job's range.
PageRange ChosenPages(const QPrinter& printer, const PrintJobInfo& job) {
    // A from page of 0 means that no range was set. In a job of pages 1 to 3, a choice of 2 to 9
    // gives 2 to 3, while 5 to 9 gives 5 to 3, an empty range that OnFilePrint drops without
    // printing.
    if (printer.printRange() != QPrinter::PageRange || printer.fromPage() == 0) {
        return {job.firstPage, job.lastPage};
    }
    return {std::max(printer.fromPage(), job.firstPage),
            std::min(printer.toPage() == 0 ? job.lastPage : printer.toPage(), job.lastPage)};
}

void ShowPrintFailure(const QString& text, QWidget* owner) {
    MessageBoxService::Show({text, AppTitle(), MessageIcon::Stop, MessageButtons::Ok}, owner);
}

QString PrinterName(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat ? printer.outputFileName()
                                                         : printer.printerName();
}

}  // namespace

PrintDocument ReadingsReportDocument(PrintPageRoutine routine, void* userData) {
    // The lambda keeps the bare pointer, so what userData points to must outlive every copy of the
    // document.
    return {[routine, userData](QPainter& dc, PrintJobInfo& job) { routine(dc, job, userData); },
            kReportPageCount, QPageLayout::Portrait, QStringLiteral("Velta report")};
}

void PrintReportPageRoutine(QPainter& dc, PrintJobInfo& job, void* userData) {
    // The cast is unchecked: userData must have been made from a CVeltaView pointer. The report
    // state is read again for each page drawn, so a repainted preview follows the view.
    const auto* view = static_cast<const CVeltaView*>(userData);
    DrawReportPage(dc, job,
                   view != nullptr ? ReportContentsOf(view->ReportState()) : ReportContents{});
}

CWrapperView::CWrapperView(PrintPageRoutine routine, void* userData, QWidget* parent)
    : CWrapperView(ReadingsReportDocument(routine, userData), parent) {}

CWrapperView::CWrapperView(PrintDocument document, QWidget* parent)
    : QWidget(parent), m_document(std::move(document)) {
    // An explicitly hidden child stays hidden when its parent is shown, so the frame's later
    // showMaximized does not bring this pane up.
    hide();
    OnCommand(ID_FILE_PRINT, [this] { OnFilePrint(); });
}

bool CWrapperView::StartPreview(CMainFrame1* frame) {
    m_pPreviewFrame = frame;
    std::unique_ptr<QPrinter> printer = PrintDialogService::DefaultPrinter();
    CPrintInfo info{printer.get(), true, {}};
    if (printer != nullptr) printer->setPageOrientation(m_document.orientation);
    if (printer == nullptr || !OnPreparePrinting(info)) {
        MessageBoxService::Show(
            {QStringLiteral("Command failed."), AppTitle(), MessageIcon::Stop, MessageButtons::Ok},
            frame);
        return false;
    }
    // The view takes over the printer and, as a child of the frame, is destroyed with it.
    frame->EnterPreviewMode(new CMyPreviewView(std::move(printer), this, frame));
    return true;
}

bool CWrapperView::OnPreparePrinting(CPrintInfo& info) {
    if (!info.preview &&
        !PrintDialogService::Ask(*info.printer, 1, m_document.pageCount, window())) {
        return false;
    }
    info.job.firstPage = 1;
    info.job.lastPage = m_document.pageCount;
    return true;
}

// Integer division as the page mapping has always done: at the usual resolutions (multiples of
// 6 dots per inch) it is exact.
void CWrapperView::OnPrepareDC(QPainter& dc, CPrintInfo& /*info*/) {
    const int dpiX = dc.device()->logicalDpiX();
    const int dpiY = dc.device()->logicalDpiY();
    dc.setWindow(0, 0, kWindowWidth, kWindowHeight);
    // Multiplying before dividing keeps the fraction: at 600 dpi the width is 600 × 800 / 96 =
    // 5000 dots, while 600 / 96 taken first would be cut to 6 and give 4800.
    dc.setViewport(0, 0, dpiX * kWindowWidth / kReportUnitsPerInch,
                   dpiY * kWindowHeight / kReportUnitsPerInch);
}

void CWrapperView::OnPrint(QPainter& dc, CPrintInfo& info) {
    if (m_pPreviewFrame != nullptr) m_pPreviewFrame->UpdateToolbar();
    if (dc.isActive()) m_document.drawPage(dc, info.job);
}

void CWrapperView::PrintPages(QPainter& dc, CPrintInfo& info, int first, int last) {
    for (int page = first; page <= last; ++page) {
        // Beginning the painter has already opened the first page; a newPage there would leave a
        // blank sheet in front.
        if (page > first) info.printer->newPage();
        info.job.currentPage = page;
        // Keeps one page's mapping and painter settings from carrying over to the next.
        dc.save();
        OnPrepareDC(dc, info);
        OnPrint(dc, info);
        dc.restore();
    }
}

void CWrapperView::PaintPreview(QPrinter& printer, int first, int last) {
    // The job's bounds stay those of the whole document: page 2 shown alone out of 3 gives current
    // 2, first 1, last 3.
    CPrintInfo info{&printer, true, {first, 1, m_document.pageCount}};
    QPainter dc(&printer);
    PrintPages(dc, info, first, last);
}

void CWrapperView::OnFilePrint() {
    std::unique_ptr<QPrinter> printer = PrintDialogService::DefaultPrinter();
    if (printer == nullptr) {
        ShowPrintFailure(QStringLiteral("No printer can be used. Set up a printer in the system's "
                                        "printer settings and try again."),
                         window());
        return;
    }
    CPrintInfo info{printer.get(), false, {}};
    printer->setPageOrientation(m_document.orientation);
    if (!OnPreparePrinting(info)) return;
    printer->setDocName(m_document.name);
    const PageRange pages = ChosenPages(*printer, info.job);
    if (pages.first > pages.last) return;
    QPainter dc;
    if (!dc.begin(printer.get())) {
        ShowPrintFailure(QStringLiteral("The report could not be printed on \"%1\": the printer "
                                        "did not accept the job. Check the printer and try again.")
                             .arg(PrinterName(*printer)),
                         window());
        return;
    }
    PrintPages(dc, info, pages.first, pages.last);
    // end() must come first: it completes the job, and only then is the printer state worth
    // reading. Left to the painter's destructor, a failure would go unreported.
    if (!dc.end() || printer->printerState() == QPrinter::Error) {
        ShowPrintFailure(QStringLiteral("Printing the report on \"%1\" failed. Check the printer "
                                        "and try again.")
                             .arg(PrinterName(*printer)),
                         window());
    }
}

#include "app/report/CMyPreviewView.h"

#include <QAction>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QVBoxLayout>
#include <algorithm>

#include "app/CommandIds.h"
#include "app/report/CMainFrame1.h"
#include "app/report/CWrapperView.h"

namespace {

// Zoom factors of the middle and the closest step, relative to one whole page on screen.
constexpr double kMiddleZoom = 2.0;
constexpr double kCloseZoom = 4.0;

}  // namespace

CMyPreviewView::CMyPreviewView(std::unique_ptr<QPrinter> printer, CWrapperView* printView,
                               CMainFrame1* frame)
    : QWidget(frame), m_printer(std::move(printer)), m_pPrintView(printView), m_pFrame(frame) {
    m_pPreview = new QPrintPreviewWidget(m_printer.get(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pPreview);
    connect(m_pPreview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* target) {
        m_pPrintView->PaintPreview(*target, m_nCurrentPage, m_nCurrentPage + m_nPages - 1);
    });

    OnCommand(ID_PREVIEW_NEXT, [this] { OnNextPage(); });
    OnCommand(ID_PREVIEW_PREV, [this] { OnPrevPage(); });
    OnCommand(ID_PREVIEW_NUMPAGE, [this] { OnNumPageChange(); });
    OnCommand(ID_PREVIEW_ZOOMIN, [this] { OnZoomIn(); });
    OnCommand(ID_PREVIEW_ZOOMOUT, [this] { OnZoomOut(); });
    OnCommand(ID_PREVIEW_PRINT, [this] { OnPreviewPrint(); });
    OnCommand(ID_PREVIEW_CLOSE, [this] { m_pFrame->ClosePreview(); });

    OnUpdate(ID_PREVIEW_NEXT,
             [this](CCmdUI& ui) { ui.Enable(m_nPages + m_nCurrentPage - 1 < MaxPage()); });
    OnUpdate(ID_PREVIEW_PREV, [this](CCmdUI& ui) { ui.Enable(m_nCurrentPage > 1); });
    OnUpdate(ID_PREVIEW_NUMPAGE, [this](CCmdUI& ui) {
        ui.Enable(m_zoom == Zoom::Out && MaxPage() > 1);
        const int pages = m_zoom == Zoom::Out ? m_nPages : m_nZoomOutPages;
        ui.SetText(pages == 1 ? QStringLiteral("Two Page") : QStringLiteral("One Page"));
    });
    OnUpdate(ID_PREVIEW_ZOOMIN, [this](CCmdUI& ui) { ui.Enable(m_zoom != Zoom::In); });
    OnUpdate(ID_PREVIEW_ZOOMOUT, [this](CCmdUI& ui) { ui.Enable(m_zoom != Zoom::Out); });
    ShowState();
}

CMyPreviewView::~CMyPreviewView() = default;

void CMyPreviewView::OnActivateView(bool activate) {
    if (!activate) return;
    const struct {
        int id;
        const char* text;
    } texts[] = {{ID_PREVIEW_PRINT, "Print"},     {ID_PREVIEW_NEXT, "&Next Page"},
                 {ID_PREVIEW_PREV, "&Prev Page"}, {ID_PREVIEW_NUMPAGE, "Two Page"},
                 {ID_PREVIEW_ZOOMIN, "Zoom In"},  {ID_PREVIEW_ZOOMOUT, "Zoom &Out"},
                 {ID_PREVIEW_CLOSE, "Close"}};
    for (const auto& item : texts) {
        if (QAction* action = m_pFrame->ToolbarAction(item.id)) {
            action->setText(QString::fromUtf8(item.text));
        }
    }
}

int CMyPreviewView::MaxPage() const { return m_pPrintView->PageCount(); }

void CMyPreviewView::OnNextPage() { SetCurrentPage(m_nCurrentPage + 1); }

void CMyPreviewView::OnPrevPage() { SetCurrentPage(m_nCurrentPage - 1); }

void CMyPreviewView::OnNumPageChange() {
    m_nPages = m_nPages == 1 ? 2 : 1;
    SetCurrentPage(m_nCurrentPage);
}

void CMyPreviewView::OnZoomIn() {
    if (m_zoom == Zoom::Out) {
        m_nZoomOutPages = m_nPages;
        m_nPages = 1;
        m_zoom = Zoom::Middle;
    } else {
        m_zoom = Zoom::In;
    }
    ShowState();
}

void CMyPreviewView::OnZoomOut() {
    if (m_zoom == Zoom::In) {
        m_zoom = Zoom::Middle;
    } else {
        m_zoom = Zoom::Out;
        m_nPages = m_nZoomOutPages;
        SetCurrentPage(m_nCurrentPage);
        return;
    }
    ShowState();
}

// Printing runs to its end, dialog included, before the preview closes; a cancelled dialog
// closes it all the same.
void CMyPreviewView::OnPreviewPrint() {
    m_pPrintView->OnFilePrint();
    m_pFrame->ClosePreview();
}

// Pages on screen never run past the last page.
void CMyPreviewView::SetCurrentPage(int page) {
    m_nCurrentPage = std::clamp(page, 1, std::max(1, MaxPage() - m_nPages + 1));
    ShowState();
}

// The preview holds only the pages on screen, so the page buttons always say what is shown:
// scrolling cannot bring another page into view, and two pages stand side by side from the
// current one on (Qt's facing-pages layout would leave the first page alone on its row).
void CMyPreviewView::ShowState() {
    m_pPreview->updatePreview();
    m_pPreview->setViewMode(m_nPages == 1 ? QPrintPreviewWidget::SinglePageView
                                          : QPrintPreviewWidget::AllPagesView);
    m_pPreview->fitInView();
    if (m_zoom != Zoom::Out) {
        m_pPreview->setZoomFactor(m_pPreview->zoomFactor() *
                                  (m_zoom == Zoom::Middle ? kMiddleZoom : kCloseZoom));
    }
}

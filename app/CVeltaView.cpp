#include "app/CVeltaView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>

#include "app/CommandIds.h"
#include "app/CommandRouter.h"
#include "app/FileDialogService.h"
#include "app/MainWindowRect.h"
#include "app/MessageBoxService.h"
#include "app/acquisition/CDlg.h"
#include "app/report/CMainFrame1.h"
#include "app/report/CWrapperView.h"
#include "app/sheet/DialogUnits.h"
#include "app/sheet/Download.h"
#include "report/ExcelExport.h"
#include "sheet/VeltaSession.h"

namespace {

constexpr int kDownloadDialogWidth = 320;
constexpr int kDownloadDialogHeight = 280;

}  // namespace

CVeltaView::CVeltaView(CommandRouter& router, VeltaSession& session, QWidget* parent)
    : QWidget(parent), m_router(router), m_session(session) {
    OnCommand(ID_DOWNLOAD_FROM_GAUGE, [this] { OnDownloadFromGauge(); });
    OnCommand(ID_SAVE_AS_EXCEL, [this] { OnSaveAsExcel(); });
    OnCommand(ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
    OnCommand(ID_FILE_PRINT, [this] { OnFilePrint(); });
    OnCommand(ID_FILE_PRINT_DIRECT, [this] { OnFilePrint(); });
    m_pPrintView = new CWrapperView(&PrintReportPageRoutine, this, this);
}

// A preview still open when the program ends goes with the view; there is no window to give
// back to.
CVeltaView::~CVeltaView() {
    if (m_pPreview) {
        m_pPreview->m_pOpener = nullptr;
        delete m_pPreview;
    }
}

// The mouse shows the menu when the right button is released; this system asks for a context
// menu on the press, which is taken and not answered. The context-menu key shows it at once.
void CVeltaView::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (event->reason() != QContextMenuEvent::Mouse) ShowContextMenu(event->globalPos());
}

void CVeltaView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        ShowContextMenu(event->globalPosition().toPoint());
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// The "Edit" menu: Cut, Copy and Paste, which no window handles, so they show disabled.
void CVeltaView::ShowContextMenu(const QPoint& screenPoint) {
    delete m_pContextMenu;
    m_pContextMenu = new QMenu(QStringLiteral("Edit"), this);
    const struct {
        const char* text;
        int id;
    } items[] = {{"Cu&t\tCtrl+X", ID_EDIT_CUT},
                 {"&Copy\tCtrl+C", ID_EDIT_COPY},
                 {"&Paste\tCtrl+V", ID_EDIT_PASTE}};
    for (const auto& item : items) {
        QAction* action = m_pContextMenu->addAction(QString::fromUtf8(item.text));
        const int id = item.id;
        action->setEnabled(m_router.Update(id).enabled);
        connect(action, &QAction::triggered, this, [this, id] { m_router.Execute(id); });
    }
    m_pContextMenu->popup(screenPoint);
}

const SharedState& CVeltaView::ReportState() const { return m_session; }

// Every download gets a dialog of its own; earlier ones stay alive, hidden, with their sheets.
void CVeltaView::OnDownloadFromGauge() {
    QWidget* mainWindow = window();
    CaptureMainWindowRect(*mainWindow, m_session);
    m_pDlg = new CDlg(mainWindow, m_session);
    m_pDlg->SetDownloadFinishedAction(m_downloadFinished);
    m_pDlg->OnInitDialog();
    m_pDlg->move(m_session.g_rcMainWindow.left, m_session.g_rcMainWindow.top + 70);
    m_pDlg->resize(DialogUnits(m_pDlg->font())
                       .ScaleFromReference({kDownloadDialogWidth, kDownloadDialogHeight}));
    m_pDlg->show();
}

// The grid holds the sheet last downloaded or opened; before the first there is nothing to
// export, and a workbook of empty columns would only look like a finished job.
void CVeltaView::OnSaveAsExcel() {
    const QList<Download*> sheets = SheetsOf(*window());
    if (std::none_of(sheets.begin(), sheets.end(),
                     [](const Download* sheet) { return sheet->HoldsReadings(); })) {
        MessageBoxService::Show(
            {QStringLiteral("There are no readings to export. Download from the gauge or open a "
                            "data file first, then use Save As Excel again."),
             AppTitle(), MessageIcon::Information, MessageButtons::Ok},
            this);
        return;
    }
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.title = QString::fromStdWString(kExportDialogTitle);
    request.filter = QString::fromStdWString(kExportDialogFilter);
    request.patterns = {QStringLiteral("*.xls")};
    request.initialName = QString::fromStdWString(DefaultExportFileNameNow());
    request.defaultSuffix = QString::fromStdWString(kExportDefaultExtension).mid(1);
    request.confirmOverwrite = true;
    const auto path = FileDialogService::Ask(request, this);
    if (!path) return;
    const ExportResult result = ExportReadingsToExcel(m_session.ReadingGrid, path->toStdWString());
    if (!result.succeeded) {
        MessageBoxService::Show({QString::fromStdWString(result.message), AppTitle(),
                                 MessageIcon::Stop, MessageButtons::Ok},
                                this);
    } else if (!result.notice.empty()) {
        MessageBoxService::Show({QString::fromStdWString(result.notice), AppTitle(),
                                 MessageIcon::Warning, MessageButtons::Ok},
                                this);
    }
}

// One preview at a time: the closing steps act on the frame that is the main window, so a
// second request brings the open preview to the front. A preview that could not start has
// said "Command failed." and closes again at once.
void CVeltaView::OnFilePrintPreview() {
    if (m_pPreview && m_pPreview->isVisible()) {
        m_pPreview->raise();
        m_pPreview->activateWindow();
        return;
    }
    m_pPreview = new CMainFrame1(this, this);
    if (!m_pPreview->IsPreviewing()) {
        m_pPreview->ClosePreview();
        return;
    }
    m_pPreview->show();
    m_pPreview->update();
}

// The print commands print the report, the same pages the preview's Print button prints.
void CVeltaView::OnFilePrint() { m_pPrintView->OnFilePrint(); }

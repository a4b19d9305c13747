#include "app/CVeltaView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include "acquisition/SharedState.h"
#include "acquisition/qt/CDlg.h"
#include "app/CommandIds.h"
#include "app/CommandRouter.h"
#include "app/FileDialogService.h"
#include "app/MainWindowRect.h"
#include "app/MessageBoxService.h"
#include "report/ExcelExport.h"
#include "sheet/qt/DialogUnits.h"

namespace {

constexpr int kDownloadDialogWidth = 320;
constexpr int kDownloadDialogHeight = 280;

}  // namespace

CVeltaView::CVeltaView(CommandRouter& router, QWidget* parent) : QWidget(parent), m_router(router) {
    OnCommand(ID_DOWNLOAD_FROM_GAUGE, [this] { OnDownloadFromGauge(); });
    OnCommand(ID_SAVE_AS_EXCEL, [this] { OnSaveAsExcel(); });
}

CVeltaView::~CVeltaView() = default;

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

// Every download gets a dialog of its own; earlier ones stay alive, hidden, with their sheets.
void CVeltaView::OnDownloadFromGauge() {
    QWidget* mainWindow = window();
    CaptureMainWindowRect(*mainWindow);
    m_pDlg = new CDlg(mainWindow);
    m_pDlg->OnInitDialog();
    m_pDlg->move(g_rcMainWindow.left, g_rcMainWindow.top + 70);
    m_pDlg->resize(DialogUnits(m_pDlg->font())
                       .ScaleFromReference({kDownloadDialogWidth, kDownloadDialogHeight}));
    m_pDlg->show();
}

void CVeltaView::OnSaveAsExcel() {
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
    const ExportResult result = ExportReadingsToExcel(ReadingGrid, path->toStdWString());
    if (!result.succeeded) {
        MessageBoxService::Show({QString::fromStdWString(result.message), AppTitle(),
                                 MessageIcon::Stop, MessageButtons::Ok},
                                this);
    }
}

#include "app/report/CMainFrame1.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include "app/CommandActions.h"
#include "app/CommandIds.h"
#include "app/MainWindowRole.h"
#include "app/report/CMyPreviewView.h"
#include "app/report/CWrapperView.h"

namespace {

constexpr int kIdleUpdateMs = 200;
constexpr Qt::WindowFlags kFrameFlags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                                        Qt::WindowCloseButtonHint;

// The work area of the opener's screen. The frame takes it before it asks to be maximised, so it
// covers the screen also where the window manager cannot maximise a window (or there is none).
QRect WorkArea(const QWidget* opener) {
    const QScreen* screen =
        opener != nullptr ? opener->window()->screen() : QGuiApplication::primaryScreen();
    return screen->availableGeometry();
}

}  // namespace

QString PreviewTitle(const QString& openerText) {
    if (openerText.isEmpty()) return QStringLiteral(" (Print)");
    return openerText + QStringLiteral("(PrintPreview)");
}

CMainFrame1::CMainFrame1(QWidget* opener, void* userData)
    : QMainWindow(nullptr, kFrameFlags),
      m_pOpener(opener),
      m_pUserData(userData),
      m_pfnPrintPage(&PrintReportPageRoutine) {
    StartPreview(ReadingsReportDocument(m_pfnPrintPage, m_pUserData));
}

CMainFrame1::CMainFrame1(QWidget* opener, PrintDocument document)
    : QMainWindow(nullptr, kFrameFlags),
      m_pOpener(opener),
      m_pUserData(nullptr),
      m_pfnPrintPage(nullptr) {
    StartPreview(std::move(document));
}

void CMainFrame1::StartPreview(PrintDocument document) {
    setWindowTitle(PreviewTitle(m_pOpener != nullptr ? m_pOpener->windowTitle() : QString()));
    setGeometry(WorkArea(m_pOpener));
    m_pPrintView = new CWrapperView(std::move(document), this);
    showMaximized();
    m_previousMainWindow = MainWindow();
    SetMainWindow(this);
    if (m_pPrintView->StartPreview(this) && OpenerWindow() != nullptr) OpenerWindow()->hide();

    auto* idle = new QTimer(this);
    connect(idle, &QTimer::timeout, this, [this] { UpdateToolbar(); });
    idle->start(kIdleUpdateMs);
}

// A frame destroyed any other way than by closing it still gives the opener back.
CMainFrame1::~CMainFrame1() {
    if (QWidget* openerWindow = OpenerWindow()) openerWindow->show();
}

QWidget* CMainFrame1::OpenerWindow() const {
    return m_pOpener.isNull() ? nullptr : m_pOpener->window();
}

QAction* CMainFrame1::ToolbarAction(int id) const {
    const auto found = m_toolbarActions.find(id);
    return found == m_toolbarActions.end() ? nullptr : found->second;
}

void CMainFrame1::EnterPreviewMode(CMyPreviewView* view) {
    m_pPreviewView = view;
    m_router.SetRoute({m_pPrintView, view, this});
    m_pToolbar = addToolBar(QStringLiteral("Print Preview"));
    m_pToolbar->setObjectName(QStringLiteral("PreviewToolbar"));
    m_pToolbar->setMovable(false);
    m_pToolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (const int id : {ID_PREVIEW_PRINT, ID_PREVIEW_NEXT, ID_PREVIEW_PREV, ID_PREVIEW_NUMPAGE,
                         ID_PREVIEW_ZOOMIN, ID_PREVIEW_ZOOMOUT, ID_PREVIEW_CLOSE}) {
        QAction* action = m_pToolbar->addAction(QString());
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] {
            const QPointer<CMainFrame1> self(this);
            m_router.Execute(id);
            if (self) UpdateToolbar();
        });
        m_toolbarActions[id] = action;
    }
    setCentralWidget(view);
    view->OnActivateView(true);
    UpdateToolbar();
}

void CMainFrame1::UpdateToolbar() {
    if (m_pToolbar != nullptr) UpdateCommandActions(m_router, m_pToolbar->actions());
}

// A window of its own (such as the rates window) opens a preview while the main frame stays the
// main window, so the role goes back to where it was.
void CMainFrame1::ClosePreview() {
    QWidget* openerWindow = OpenerWindow();
    SetMainWindow(m_previousMainWindow ? m_previousMainWindow.data() : openerWindow);
    if (openerWindow != nullptr) openerWindow->show();
    hide();
    deleteLater();
}

// The close box closes the preview like its Close button.
void CMainFrame1::closeEvent(QCloseEvent* event) {
    event->ignore();
    ClosePreview();
}

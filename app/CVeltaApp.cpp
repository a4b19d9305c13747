/*
 * Builds the document and the main frame at start-up, ties them together with callbacks, and
 * answers the commands for a new document, exit and the about box. This object stands last in the
 * command route, behind view, document and frame. Closing the frame and the end of the desktop
 * session both put the question in MayEndWithSheetsOf.
 */
#include "app/CVeltaApp.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include "app/AboutBox.h"
#include "app/CMainFrame.h"
#include "app/CVeltaDoc.h"
#include "app/CVeltaView.h"
#include "app/CommandIds.h"
#include "app/MainWindowRole.h"
#include "app/SheetOpener.h"
#include "app/UnsavedSheets.h"
#include "app/archive/ArchiveCommands.h"
#include "app/chart/CDraw.h"

void SetApplicationIdentity() {
    QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QCoreApplication::setApplicationName(QStringLiteral("Velta"));
}

CVeltaApp::CVeltaApp() {
    OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
    OnCommand(ID_APP_EXIT, [this] { m_pMainWnd->close(); });
    OnCommand(ID_APP_ABOUT, [this] { OnAppAbout(); });
}

CVeltaApp::~CVeltaApp() {
    // The frame goes first because it holds a reference to the document.
    m_pMainWnd.reset();
    m_pDoc.reset();
}

bool CVeltaApp::InitInstance() {
    SetApplicationIdentity();
    m_recentFiles.Load();
    m_pDoc = std::make_unique<CVeltaDoc>(m_recentFiles, m_session);
    m_pMainWnd = std::make_unique<CMainFrame>(m_router, *m_pDoc, m_session, m_nLookId);
    m_router.SetRoute({m_pMainWnd->View(), m_pDoc.get(), m_pMainWnd.get(), this});
    m_pDoc->SetDialogOwner(m_pMainWnd.get());
    m_pDoc->SetTitleObserver([this] { m_pMainWnd->UpdateCaption(); });
    // The observer is already set, so the title "TQ" given here reaches the caption at once.
    m_pDoc->OnNewDocument();
    m_pMainWnd->SetCloseGuard([this] { return MayEndWithSheetsOf(*m_pMainWnd, *m_pDoc); });
    // With the frame as context object, the connection ends when the frame is destroyed.
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, m_pMainWnd.get(),
                     [this](QSessionManager& manager) { OnSessionEnd(manager); });
    m_pMainWnd->RestoreWorkspace();
    m_pMainWnd->UpdateAllActions();
    m_pMainWnd->show();
    SetMainWindow(m_pMainWnd.get());
    // A zero timeout waits for the event loop, so preparing the fonts does not delay show().
    QTimer::singleShot(0, m_pMainWnd.get(), [] { PrepareChartFonts(); });
    return true;
}

void CVeltaApp::OpenDataFile(const QString& path) {
    if (Download* sheet = OpenSheetFromPath(*m_pMainWnd, *m_pDoc, path)) {
        m_pMainWnd->Archive().LearnUnitsOf(*sheet);
    }
}

void CVeltaApp::OnFileNew() { m_pDoc->OnNewDocument(); }

// The desktop is logging out: the same question as at Exit, where the session manager lets us
// ask; Cancel asks it to stop the logout. Without leave to ask there is nothing we can save to
// (Save As needs a name).
void CVeltaApp::OnSessionEnd(QSessionManager& manager) {
    if (!manager.allowsInteraction()) return;
    const bool mayEnd = MayEndWithSheetsOf(*m_pMainWnd, *m_pDoc);
    // The answer is taken before release(), since no dialog may be shown after it.
    manager.release();
    if (!mayEnd) manager.cancel();
}

void CVeltaApp::OnAppAbout() { ShowAboutBox(m_pMainWnd.get()); }

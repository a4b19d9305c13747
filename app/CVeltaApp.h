// The application object: owns the main frame, the single document and the single view for the
// whole run, and routes commands view → document → main frame → application.
#pragma once

#include <memory>

#include "app/CmdTarget.h"
#include "app/CommandRouter.h"
#include "app/RecentFileList.h"
#include "sheet/VeltaSession.h"

class CMainFrame;
class CVeltaDoc;
class QSessionManager;
class QString;

class CVeltaApp : public CCmdTarget {
  public:
    CVeltaApp();
    ~CVeltaApp() override;

    // Start-up: settings, document, frame and view; shows the main window. False on failure.
    bool InitInstance();
    // Opens a data file in a new reading sheet, as File Open does once a file is chosen.
    void OpenDataFile(const QString& path);

    CMainFrame* MainFrame() const { return m_pMainWnd.get(); }
    CVeltaDoc* Document() const { return m_pDoc.get(); }
    CommandRouter& Router() { return m_router; }
    const RecentFileList& RecentFiles() const { return m_recentFiles; }
    int LookId() const { return m_nLookId; }
    // What the run's windows share; the app hands it to the document, frame and view.
    VeltaSession& Session() { return m_session; }

  private:
    void OnFileNew();
    void OnSessionEnd(QSessionManager& manager);
    void OnAppAbout();

    CommandRouter m_router;
    VeltaSession m_session;
    RecentFileList m_recentFiles;
    int m_nLookId = 0;
    std::unique_ptr<CVeltaDoc> m_pDoc;
    std::unique_ptr<CMainFrame> m_pMainWnd;
};

// Sets the names under which the settings are stored (before any settings are read).
void SetApplicationIdentity();

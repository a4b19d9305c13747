// The print preview frame: a maximised tool window (no minimise box, no taskbar entry of its
// own) that shows a document's pages with a seven-button toolbar. While it is open it is the
// application's main window and the window that opened it is hidden; closing it gives both
// back.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <map>

#include "app/CmdTarget.h"
#include "app/CommandRouter.h"
#include "app/report/PrintInfo.h"

class CMyPreviewView;
class CWrapperView;
class QAction;
class QToolBar;

// The opener's window text followed by "(PrintPreview)", or " (Print)" when it has none.
QString PreviewTitle(const QString& openerText);

class CMainFrame1 : public QMainWindow, public CCmdTarget {
  public:
    // Creates the frame and starts the preview of the readings report of the view `userData`;
    // the opener is hidden once the preview runs.
    CMainFrame1(QWidget* opener, void* userData);
    // The same for any document.
    CMainFrame1(QWidget* opener, PrintDocument document);
    ~CMainFrame1() override;

    QPointer<QWidget> m_pOpener;
    void* m_pUserData;
    PrintPageRoutine m_pfnPrintPage;
    CWrapperView* m_pPrintView = nullptr;

    bool IsPreviewing() const { return m_pPreviewView != nullptr; }
    CMyPreviewView* PreviewView() const { return m_pPreviewView; }
    QToolBar* PreviewToolbar() const { return m_pToolbar; }
    QAction* ToolbarAction(int id) const;
    CommandRouter& Router() { return m_router; }

    // Puts the preview view into the frame with the preview toolbar above it.
    void EnterPreviewMode(CMyPreviewView* view);
    // Runs the update handlers of the toolbar's buttons.
    void UpdateToolbar();
    // Gives the main-window role back to the window that had it (else the opener's window), shows
    // the opener's window and destroys the frame.
    void ClosePreview();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void StartPreview(PrintDocument document);
    QWidget* OpenerWindow() const;

    QPointer<QWidget> m_previousMainWindow;
    CommandRouter m_router;
    CMyPreviewView* m_pPreviewView = nullptr;
    QToolBar* m_pToolbar = nullptr;
    std::map<int, QAction*> m_toolbarActions;
};

// The main window: menu bar, toolbar, status bar and accelerators, the ComPort list refreshed
// every 2000 ms, and File Open.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <map>
#include <vector>

#include "app/CmdTarget.h"

class CommandRouter;
class CVeltaDoc;
class CVeltaView;
class QAction;
class QLabel;
class QMenu;

class CMainFrame : public QMainWindow, public CCmdTarget {
  public:
    CMainFrame(CommandRouter& router, CVeltaDoc& doc, int& lookId);
    ~CMainFrame() override;

    CVeltaView* View() const { return m_pView; }
    // The actions bound to a command: its menu item, toolbar button or accelerator.
    const std::vector<QAction*>& ActionsOf(int id) const;
    QMenu* MenuOfTitle(const QString& title) const;

    // Refreshes the ComPort list (timer 1 runs it every 2000 ms).
    void ProbePorts();
    // Runs the update handlers of every command action (menus are also updated when shown).
    void UpdateAllActions();
    void UpdateCaption();
    void RestoreWorkspace();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateMenus();
    void CreateToolbar();
    void CreateAccelerators();
    void CreateStatusBar();
    void BindCommands();
    QAction* AddCommandAction(QWidget* owner, int id, const QString& text,
                              const QList<QKeySequence>& keys = {});
    void UpdateActions(const QList<QAction*>& actions);
    void OnFileOpen();
    void OnPortDevices();
    void OnHelp();
    void SetLook(int lookId);

    CommandRouter& m_router;
    CVeltaDoc& m_doc;
    int& m_nLookId;
    CVeltaView* m_pView = nullptr;
    std::map<int, std::vector<QAction*>> m_actions;
    QTimer m_probeTimer;
    QTimer m_idleTimer;
    int m_nPortCount = 0;
};

// The main window: menu bar, toolbar, status bar and accelerators, the ComPort list refreshed
// every 2000 ms, and File Open.
#pragma once

#include <QMainWindow>
#include <QTimer>
#include <array>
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
    // Shows CAP, NUM and SCRL as the keyboard's lock keys stand (also every 200 ms).
    void UpdateIndicators();
    // The status bar's CAP, NUM and SCRL panes.
    const std::array<QLabel*, 3>& Indicators() const { return m_indicators; }
    void RestoreWorkspace();
    bool SmartDocking() const { return m_bSmartDocking; }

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
    std::array<QLabel*, 3> m_indicators{};
    bool m_bSmartDocking = true;    // the frame starts in the smart docking mode
    int m_nOffice2007Colour = 215;  // the colour 211 … 214 and unknown looks stand for
};

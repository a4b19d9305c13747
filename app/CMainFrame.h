// The main window: menu bar, toolbar, status bar and accelerators, the ComPort list refreshed
// every 2000 ms, and File Open.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/CmdTarget.h"
#include "app/ToolbarCustomizeDialog.h"
#include "app/ToolbarEditing.h"
#include "app/ToolbarLayout.h"

class ArchiveCommands;
class CommandRouter;
class CVeltaDoc;
class CVeltaView;
struct VeltaSession;
class QAction;
class QLabel;
class QMenu;
class QToolBar;

class CMainFrame : public QMainWindow, public CCmdTarget, public ToolbarEditing {
  public:
    CMainFrame(CommandRouter& router, CVeltaDoc& doc, VeltaSession& session, int& lookId);
    ~CMainFrame() override;

    CVeltaView* View() const { return m_pView; }
    // The Archive menu's commands and the program's connection to the archive.
    ArchiveCommands& Archive() { return *m_archive; }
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

    // Toolbar customisation over the frame's toolbars.
    QList<MenuCategory> MenuCommands() const override;
    const ToolbarLayout& Toolbars() const override { return m_toolbarLayout; }
    QToolBar* ToolbarOf(int toolbarId) const override;
    void AddToolbarButton(int toolbarId, int commandId) override;
    void RemoveToolbarButton(int toolbarId, int position) override;
    std::optional<int> CreateUserToolbar() override;
    void DeleteUserToolbar(int toolbarId) override;
    ToolbarCustomizeDialog* CustomizeDialog() const { return m_pCustomizeDialog; }

    // The toolbars' context menu, with "Customize..." at its end.
    QMenu* createPopupMenu() override;

    // Asked before the window closes (File > Exit, the title bar): false keeps it open.
    void SetCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateMenus();
    void CreateToolbar();
    QToolBar* AddUserToolbar(const UserToolbar& bar);
    void FillToolbar(int toolbarId);
    void StoreToolbars() const;
    QString CommandText(int id) const;
    void OnCustomize();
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
    VeltaSession& m_session;
    int& m_nLookId;
    CVeltaView* m_pView = nullptr;
    std::unique_ptr<ArchiveCommands> m_archive;
    std::map<int, std::vector<QAction*>> m_actions;
    QTimer m_probeTimer;
    QTimer m_idleTimer;
    int m_nPortCount = 0;
    std::array<QLabel*, 3> m_indicators{};
    ToolbarLayout m_toolbarLayout;
    std::map<int, QToolBar*> m_toolbars;
    QPointer<ToolbarCustomizeDialog> m_pCustomizeDialog;
    bool m_bSmartDocking = true;    // the frame starts in the smart docking mode
    int m_nOffice2007Colour = 215;  // the colour 211 … 214 and unknown looks stand for
    std::function<bool()> m_closeGuard;
};

// The view: its client area stays empty; it carries the download, export, print preview, print
// and context-menu commands.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/CmdTarget.h"

class CDlg;
class CMainFrame1;
class CWrapperView;
class CommandRouter;
class Download;
struct SharedState;
struct VeltaSession;

class CVeltaView : public QWidget, public CCmdTarget {
  public:
    CVeltaView(CommandRouter& router, VeltaSession& session, QWidget* parent = nullptr);
    ~CVeltaView() override;

    CDlg* m_pDlg = nullptr;            // the download dialog opened last; earlier ones stay alive
    QPointer<CMainFrame1> m_pPreview;  // the print preview frame while one is open

    // The "Edit" menu shown by the last context-menu request (null before the first).
    QMenu* ContextMenu() const { return m_pContextMenu; }
    // Handed to every download dialog: what to do with a sheet once its download finished.
    void SetDownloadFinishedAction(std::function<void(Download&)> action) {
        m_downloadFinished = std::move(action);
    }
    void ShowContextMenu(const QPoint& screenPoint);
    // What the printed report shows: the session's grid and shared header texts.
    const SharedState& ReportState() const;

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void OnDownloadFromGauge();
    void OnSaveAsExcel();
    void OnFilePrintPreview();
    void OnFilePrint();

    CommandRouter& m_router;
    VeltaSession& m_session;
    QPointer<QMenu> m_pContextMenu;
    std::function<void(Download&)> m_downloadFinished;
    CWrapperView* m_pPrintView = nullptr;  // prints the report for the print commands
};

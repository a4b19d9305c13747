// The view: its client area stays empty; it carries the download, export and context-menu
// commands.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "app/CmdTarget.h"

class CDlg;
class CommandRouter;

class CVeltaView : public QWidget, public CCmdTarget {
  public:
    CVeltaView(CommandRouter& router, QWidget* parent = nullptr);
    ~CVeltaView() override;

    CDlg* m_pDlg = nullptr;  // the download dialog opened last; earlier ones stay alive

    // The "Edit" menu shown by the last context-menu request (null before the first).
    QMenu* ContextMenu() const { return m_pContextMenu; }
    void ShowContextMenu(const QPoint& screenPoint);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void OnDownloadFromGauge();
    void OnSaveAsExcel();

    CommandRouter& m_router;
    QPointer<QMenu> m_pContextMenu;
};

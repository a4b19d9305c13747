// The preview view: Qt's print preview of the report's pages with the seven-button toolbar's
// commands. It keeps the page and zoom state the toolbar's update handlers read: the current
// page, one or two pages on screen, and three zoom steps.
#pragma once

#include <QWidget>
#include <memory>

#include "app/CmdTarget.h"

class CMainFrame1;
class CWrapperView;
class QPrintPreviewWidget;
class QPrinter;

class CMyPreviewView : public QWidget, public CCmdTarget {
  public:
    enum class Zoom { Out, Middle, In };

    CMyPreviewView(std::unique_ptr<QPrinter> printer, CWrapperView* printView, CMainFrame1* frame);
    ~CMyPreviewView() override;

    // Gives the toolbar buttons their texts when the view becomes active.
    void OnActivateView(bool activate);

    int CurrentPage() const { return m_nCurrentPage; }
    int PagesOnScreen() const { return m_nPages; }
    Zoom ZoomState() const { return m_zoom; }
    QPrintPreviewWidget* PreviewWidget() const { return m_pPreview; }

  private:
    void OnNextPage();
    void OnPrevPage();
    void OnNumPageChange();
    void OnZoomIn();
    void OnZoomOut();
    void OnPreviewPrint();
    void SetCurrentPage(int page);
    void ShowState();
    int MaxPage() const;

    std::unique_ptr<QPrinter> m_printer;
    CWrapperView* m_pPrintView;
    CMainFrame1* m_pFrame;
    QPrintPreviewWidget* m_pPreview;
    int m_nCurrentPage = 1;
    int m_nPages = 1;         // pages on screen (one while zoomed in)
    int m_nZoomOutPages = 1;  // pages that were on screen before zooming in
    Zoom m_zoom = Zoom::Out;
};

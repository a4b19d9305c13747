// The print view: an invisible pane that prepares each page's coordinate system (one logical
// unit = 1/96 inch on any device) and hands the page to the page routine, for the printer and
// for the preview alike. It also runs the standard print: dialog, then the chosen pages.
#pragma once

#include <QWidget>

#include "app/CmdTarget.h"
#include "app/report/PrintInfo.h"

class CMainFrame1;
class QPrinter;

class CWrapperView : public QWidget, public CCmdTarget {
  public:
    CWrapperView(PrintPageRoutine routine, void* userData, QWidget* parent);
    CWrapperView(PrintDocument document, QWidget* parent);

    int PageCount() const { return m_document.pageCount; }

    CMainFrame1* m_pPreviewFrame = nullptr;

    // Starts the preview in the frame; shows "Command failed." and returns false when it cannot.
    bool StartPreview(CMainFrame1* frame);

    // For printing: the print dialog (false when cancelled). For both: the document's pages.
    bool OnPreparePrinting(CPrintInfo& info);
    // Window of 800 × 560 units onto dpi × 800 / 96 by dpi × 560 / 96 device dots.
    void OnPrepareDC(QPainter& dc, CPrintInfo& info);
    void OnPrint(QPainter& dc, CPrintInfo& info);

    // Draws pages first … last, each on a page of its own of the painter's printer.
    void PrintPages(QPainter& dc, CPrintInfo& info, int first, int last);
    // Draws pages first … last of the job into the preview's printer.
    void PaintPreview(QPrinter& printer, int first, int last);
    // The standard print command: print dialog, then the chosen pages on the chosen printer.
    void OnFilePrint();

  private:
    PrintDocument m_document;
};

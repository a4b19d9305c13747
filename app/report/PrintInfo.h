// What the print and preview windows know about one print job.
#pragma once

#include <QPageLayout>
#include <QPainter>
#include <QString>
#include <functional>

#include "report/ReportPage.h"

class QPrinter;

struct CPrintInfo {
    QPrinter* printer = nullptr;
    bool preview = false;
    PrintJobInfo job;  // the page being drawn and the job's first and last page
};

// Draws one page of a job; the user data is the preview frame's, handed on unchanged.
using PrintPageRoutine = void (*)(QPainter& dc, PrintJobInfo& job, void* userData);

// A document the print view prints and the preview shows: how to draw each page, how many pages
// there are, which way the paper is turned and the name print queues show for it.
struct PrintDocument {
    std::function<void(QPainter& dc, PrintJobInfo& job)> drawPage;
    int pageCount = 1;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    QString name;
};

// The readings report: three pages drawn by `routine` with `userData`.
PrintDocument ReadingsReportDocument(PrintPageRoutine routine, void* userData);

// The report's page routine: draws the job's current page of the printed report of the view
// that `userData` points to (its session's grid and shared header texts); without one, of a
// program that has nothing to print yet.
void PrintReportPageRoutine(QPainter& dc, PrintJobInfo& job, void* userData);

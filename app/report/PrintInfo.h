// What the print and preview windows know about one print job.
#pragma once

#include <QPainter>

#include "report/ReportPage.h"

class QPrinter;

struct CPrintInfo {
    QPrinter* printer = nullptr;
    bool preview = false;
    PrintJobInfo job;  // the page being drawn and the job's first and last page
};

// Draws one page of a job; the user data is the preview frame's, handed on unchanged.
using PrintPageRoutine = void (*)(QPainter& dc, PrintJobInfo& job, void* userData);

// The report's page routine: draws the job's current page of the printed report of the view
// that `userData` points to (its session's grid and shared header texts); without one, of a
// program that has nothing to print yet.
void PrintReportPageRoutine(QPainter& dc, PrintJobInfo& job, void* userData);

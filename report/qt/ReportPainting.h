// The report's pages on a Qt paint device: the page's coordinate system is set up so that one
// logical unit is 1/96 inch, then the page is drawn.
#pragma once

#include <QPainter>
#include <QString>
#include <optional>

#include "report/ReportPage.h"

// Scale from report units to device dots: exactly dpi / 96. An integer window rectangle
// would round (767 dots for 766.64 at 1200 dpi) and stretch the page.
double ReportUnitScale(int dotsPerInch);

// Draws the job's current page in the painter's logical units, which the caller has set to
// report units.
void DrawReportPage(QPainter& painter, PrintJobInfo& job, const ReportContents& contents);

// Draws report page 1 … 3 with the painter's origin at the printable area's top-left corner.
void PaintReportPage(QPainter& painter, int page, int dotsPerInch, const ReportContents& contents);

// Writes the three pages as a PDF, atomically (the file appears only once complete); a device
// or pipe at the path is refused, never replaced. Returns a message for the user when the file
// could not be written.
std::optional<QString> WriteReportPdf(const QString& path, const ReportContents& contents);

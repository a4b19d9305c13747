// One page of the printed report, drawn in report units (1/96 inch from the top-left corner
// of the printable area) from the readings and header it is handed.
#pragma once

#include "acquisition/DataFile.h"
#include "chart/Canvas.h"

inline constexpr int kReportPageCount = 3;

// What the print machinery knows about the job: the page asked for (1-based) and the job's
// page range, which every page call sets to end at the report's last page.
struct PrintJobInfo {
    int currentPage = 1;
    int firstPage = 1;
    int lastPage = 1;
};

// Fits text rows 22 units apart and makes "FILE0" about 38 units wide, so that the file digit
// drawn 38 units after the heading's start follows it directly.
CanvasFont ReportFont();

// What the report prints: the program's grid and its shared header texts.
struct ReportContents {
    ReadingGridCells readings{};
    HeaderTexts header;
};
ReportContents ReportContentsOf(const SharedState& state);

// Pages 1 … 3 are drawn; any other page number leaves the page blank.
void PrintReportPage(Canvas& canvas, PrintJobInfo& job, const ReportContents& contents);

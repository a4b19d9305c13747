// The printed rates report of a job: a page header (job, units, report date, "Page N of M") and
// the rates table across as many landscape pages as it needs, drawn in report units (1/96 inch
// from the top-left corner of the printable area) through the canvas.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive/Date.h"
#include "archive/Model.h"
#include "archive/RatesTable.h"
#include "chart/Canvas.h"
#include "report/ReportPage.h"

// The page's drawn area, which fits the printable area of A4 and Letter paper across.
inline constexpr int kRatesReportWidth = 960;
inline constexpr int kRatesReportHeight = 700;
inline constexpr int kRatesReportRowsPerPage = 31;

struct RatesReportColumn {
    int left = 0;
    int width = 0;
    std::wstring heading;      // first heading line
    std::wstring headingUnit;  // second heading line: the unit, or more of the heading
};

// One column per figure of the rates table (the CSV's columns), the units in the headings.
std::vector<RatesReportColumn> RatesReportColumns(archive::Units units);

// What the report prints, decoded once: every row's texts as the table shows them.
struct RatesReportContents {
    std::wstring job;
    archive::Units units = archive::Units::Millimetres;
    std::wstring reportDate;
    std::vector<std::vector<std::wstring>> rows;
};
RatesReportContents RatesReportContentsOf(const archive::RatesTable& table,
                                          archive::Date reportDate);

// At least one page: a job without locations still gets its header and an empty table.
int RatesReportPageCount(std::size_t rowCount);

// Sets the job's last page to the report's; a page number outside it leaves the page blank.
void PrintRatesReportPage(Canvas& canvas, PrintJobInfo& job, const RatesReportContents& contents);

/*
 * Splits the rates table into pages of a fixed number of rows and draws one page per call.
 * RatesReportContentsOf decodes the texts once; PrintRatesReportPage then picks the current page's
 * rows and passes them, with one shared column list, to the helpers for header, lines and texts.
 * Nothing is kept between calls, so pages can be drawn in any order.
 */
#include "report/RatesReportPage.h"

#include <algorithm>

#include "acquisition/TextEncoding.h"

namespace {

constexpr int kLeft = 20;
constexpr int kTitleTop = 20;
constexpr int kHeaderTop = 48;
constexpr int kPageNumberX = 840;
constexpr int kHeadingTop = 80;
constexpr int kHeadingLineHeight = 17;
// Two heading lines and a 2-unit margin: 80 + 2 * 17 + 2 = 116, where the first row begins.
constexpr int kHeadingBottom = kHeadingTop + 2 * kHeadingLineHeight + 2;
// A full page of 31 rows ends at 116 + 18 * 31 = 674, inside the page height of 700. Check that
// sum again before raising this or the rows per page.
constexpr int kRowHeight = 18;
constexpr int kTextInset = 4;

const CanvasPen kBlackPen{kBlack, 1};
const CanvasPen kGreyPen{MakeColour(204, 204, 204), 1};

CanvasFont TitleFont() { return {L"Arial", L"", -18, 700}; }
CanvasFont TableFont() { return {L"Arial", L"", -11, 400}; }

std::wstring Wide(std::string_view utf8) { return DecodeUtf8OrLatin1(utf8); }

int TableBottom(int rows) { return kHeadingBottom + kRowHeight * rows; }
int TextRowTop(int row) { return kHeadingBottom + 2 + kRowHeight * row; }

void DrawPageHeader(Canvas& canvas, const RatesReportContents& contents, int page, int pages) {
    canvas.SelectFont(TitleFont());
    canvas.DrawText({kLeft, kTitleTop}, L"Corrosion Rates");
    canvas.SelectFont(ReportFont());
    canvas.DrawText({kPageNumberX, kTitleTop},
                    L"Page " + std::to_wstring(page) + L" of " + std::to_wstring(pages));
    canvas.DrawText({kLeft, kHeaderTop}, L"Job: " + contents.job);
    canvas.DrawText({kLeft + 300, kHeaderTop},
                    L"Units: " + Wide(archive::UnitsText(contents.units)));
    canvas.DrawText({kLeft + 460, kHeaderTop}, L"Report date: " + contents.reportDate);
}

// Needs at least one column, since the right edge comes from the last one. Grey lines go first so
// that the black ones lie on top where they meet.
void DrawTableLines(Canvas& canvas, const std::vector<RatesReportColumn>& columns, int rows) {
    const int right = columns.back().left + columns.back().width;
    const int bottom = TableBottom(rows);
    canvas.SelectPen(kGreyPen);
    // Row 0's upper edge and the last row's lower edge are left to the black lines, so 31 rows get
    // 30 grey lines, from y = 134 to 656.
    for (int row = 1; row < rows; ++row) {
        const int y = kHeadingBottom + kRowHeight * row;
        canvas.DrawLine({kLeft, y}, {right, y});
    }
    canvas.SelectPen(kBlackPen);
    canvas.DrawLine({kLeft, kHeadingTop}, {right, kHeadingTop});
    canvas.DrawLine({kLeft, kHeadingBottom}, {right, kHeadingBottom});
    canvas.DrawLine({kLeft, bottom}, {right, bottom});
    for (const RatesReportColumn& column : columns) {
        canvas.DrawLine({column.left, kHeadingTop}, {column.left, bottom});
    }
    // The loop above draws only left edges, so the table's right edge needs its own line.
    canvas.DrawLine({right, kHeadingTop}, {right, bottom});
}

// The caller must make sure that firstRow + rows stays within contents.rows; the index is not
// checked here.
void DrawTableTexts(Canvas& canvas, const std::vector<RatesReportColumn>& columns,
                    const RatesReportContents& contents, std::size_t firstRow, int rows) {
    for (const RatesReportColumn& column : columns) {
        canvas.DrawText({column.left + kTextInset, kHeadingTop + 2}, column.heading);
        canvas.DrawText({column.left + kTextInset, kHeadingTop + 2 + kHeadingLineHeight},
                        column.headingUnit);
    }
    for (int row = 0; row < rows; ++row) {
        const std::vector<std::wstring>& texts = contents.rows[firstRow + row];
        // Texts are matched to columns by position. A row with fewer texts leaves its last cells
        // blank, and surplus texts are not drawn.
        for (std::size_t column = 0; column < columns.size() && column < texts.size(); ++column) {
            canvas.DrawText({columns[column].left + kTextInset, TextRowTop(row)}, texts[column]);
        }
    }
}

}  // namespace

// The order here must follow that of archive::RatesRowTexts, because cells are paired with columns
// by index alone. The widths add up to 920, so the table runs from 20 to 940 on a page 960 wide; a
// wider column has to take its space from another.
std::vector<RatesReportColumn> RatesReportColumns(archive::Units units) {
    const std::wstring unit = L"(" + Wide(archive::UnitsText(units)) + L")";
    const std::wstring rate = L"(" + Wide(archive::UnitsText(units)) + L"/year)";
    const struct {
        int width;
        const wchar_t* heading;
        std::wstring second;
    } layout[] = {
        {96, L"Location", L""},       {70, L"First", L"date"},
        {52, L"First", unit},         {70, L"Previous", L"date"},
        {52, L"Previous", unit},      {70, L"Last", L"date"},
        {52, L"Last", unit},          {70, L"Long-term", rate},
        {70, L"Short-term", rate},    {64, L"Remaining", L"life (years)"},
        {70, L"Next", L"inspection"}, {184, L"Flags", L""},
    };
    std::vector<RatesReportColumn> columns;
    int left = kLeft;
    for (const auto& column : layout) {
        // Each column starts where the one before ends: 20, then 20 + 96 = 116, then 116 + 70 =
        // 186.
        columns.push_back({left, column.width, column.heading, column.second});
        left += column.width;
    }
    return columns;
}

RatesReportContents RatesReportContentsOf(const archive::RatesTable& table,
                                          archive::Date reportDate) {
    RatesReportContents contents{
        Wide(table.job.name), table.job.units, Wide(archive::FormatIsoDate(reportDate)), {}};
    contents.rows.reserve(table.rows.size());
    for (const archive::RatesRow& row : table.rows) {
        std::vector<std::wstring> texts;
        for (const std::string& text : archive::RatesRowTexts(row)) texts.push_back(Wide(text));
        contents.rows.push_back(std::move(texts));
    }
    return contents;
}

int RatesReportPageCount(std::size_t rowCount) {
    // Rounds up: 31 rows give 61 / 31 = 1 page and 32 give 62 / 31 = 2. No rows give 0, which the
    // next line raises to 1.
    const std::size_t pages = (rowCount + kRatesReportRowsPerPage - 1) / kRatesReportRowsPerPage;
    return static_cast<int>(std::max<std::size_t>(pages, 1));
}

void PrintRatesReportPage(Canvas& canvas, PrintJobInfo& job, const RatesReportContents& contents) {
    const int pages = RatesReportPageCount(contents.rows.size());
    // Set before the range check, so that a call for a page outside the report still tells the job
    // where it ends.
    job.lastPage = pages;
    if (job.currentPage < 1 || job.currentPage > pages) return;
    const std::size_t firstRow =
        static_cast<std::size_t>(job.currentPage - 1) * kRatesReportRowsPerPage;
    // The check above keeps firstRow from passing the row count, so the subtraction cannot wrap.
    // With 40 rows, page 2 starts at row 31 and has 9.
    const int rows = static_cast<int>(
        std::min<std::size_t>(kRatesReportRowsPerPage, contents.rows.size() - firstRow));

    canvas.SetTextBackground(TextBackground::Transparent);
    DrawPageHeader(canvas, contents, job.currentPage, pages);
    const std::vector<RatesReportColumn> columns = RatesReportColumns(contents.units);
    DrawTableLines(canvas, columns, rows);
    // Must follow DrawPageHeader, which leaves the larger report font selected.
    canvas.SelectFont(TableFont());
    DrawTableTexts(canvas, columns, contents, firstRow, rows);
    // With no rows the table closes right under its headings, and this text stands where the first
    // row would be.
    if (contents.rows.empty()) {
        canvas.DrawText({kLeft + kTextInset, TextRowTop(0)}, L"The job has no locations.");
    }
    canvas.SelectPen({});
}

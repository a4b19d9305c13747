/*
 * Draws one page of the printed report from fixed coordinates and the kPages table, which gives
 * each page its title, row count and first reading. PrintReportPage checks the page number, sets
 * font and background, and then draws title, header block, frame, grid and texts in that order, so
 * the texts land on top of the lines. The job's last page is the only thing written back.
 */
#include "report/ReportPage.h"

#include <array>
#include <string>

namespace {

struct PageLayout {
    const wchar_t* title;
    bool hasHeader;
    int rowCount;
    int firstReading;  // 1-based reading number of the page's first row
};

// Each page starts where the one before stops: 1 + 35 = 36 and 36 + 35 = 71, and the last row is
// reading 71 + 29 = 100. DrawTexts uses these numbers as unchecked indexes, so they must stay
// within the grid's rows.
constexpr std::array<PageLayout, kReportPageCount> kPages = {{
    {L"Page 1 of 3", true, 35, 1},
    {L"Page 2 of 3", false, 35, 36},
    {L"Page 3 of 3", false, 30, 71},
}};

constexpr int kRowHeight = 22;
constexpr int kHeadingTop = 210;
constexpr int kHeadingBottom = 230;
constexpr int kTableLeft = 100;
constexpr int kNumberColumnRight = 150;
constexpr int kTableRight = 650;
constexpr int kFileColumnWidth = 100;
constexpr int kFirstTextRowTop = 232;
constexpr int kRowNumberX = 115;
constexpr int kFirstFileTextX = 180;
constexpr int kHeadingDigitIndent = 38;
constexpr int kHeadingTextTop = 212;
// Reported to the job as the end of its range, while the page check uses kReportPageCount; change
// the two together.
constexpr int kLastPage = 3;

const CanvasPen kBlackPen{kBlack, 1};
const CanvasPen kGreyPen{MakeColour(204, 204, 204), 1};

// 230 + 22 * 35 = 1000 on the first two pages and 230 + 22 * 30 = 890 on the last.
int TableBottom(const PageLayout& page) { return kHeadingBottom + kRowHeight * page.rowCount; }
int TextRowTop(int row) { return kFirstTextRowTop + kRowHeight * row; }
int FileTextX(int file) { return kFirstFileTextX + kFileColumnWidth * file; }

// The fourth comment line starts at 175, above the table heading at 210. The table keeps its place
// on pages without this block, so the space above it stays empty there.
void DrawHeaderBlock(Canvas& canvas, const HeaderTexts& header) {
    constexpr int kLabelX = 80;
    constexpr int kValueX = 160;
    canvas.DrawText({kLabelX, 55}, L"Job Name: ");
    canvas.DrawText({kValueX, 55}, header.jobName);
    canvas.DrawText({kLabelX, 80}, L"Operator: ");
    canvas.DrawText({kValueX, 80}, header.operatorName);
    canvas.DrawText({kLabelX, 105}, L"Comments: ");
    canvas.DrawText({kValueX, 105}, header.comments[0]);
    canvas.DrawText({kValueX, 125}, header.comments[1]);
    canvas.DrawText({kValueX, 150}, header.comments[2]);
    canvas.DrawText({kValueX, 175}, header.comments[3]);
}

// The last page has no heading-row gap at the inner and right edges: they start at the
// heading's top there and at its bottom on the other pages.
void DrawFrame(Canvas& canvas, const PageLayout& page, bool lastPage) {
    const int bottom = TableBottom(page);
    const int innerTop = lastPage ? kHeadingTop : kHeadingBottom;
    canvas.SelectPen(kBlackPen);
    canvas.DrawLine({kTableLeft, kHeadingTop}, {kTableRight, kHeadingTop});
    canvas.DrawLine({kTableLeft, kHeadingBottom}, {kTableRight, kHeadingBottom});
    canvas.DrawLine({kTableLeft, kHeadingTop}, {kTableLeft, bottom});
    canvas.DrawLine({kNumberColumnRight, innerTop}, {kNumberColumnRight, bottom});
    canvas.DrawLine({kTableRight, innerTop}, {kTableRight, bottom});
    // Covers the file columns only. The number column's bottom line comes from the last step of
    // the y loop below, which lands exactly on `bottom` because the table height is a multiple of
    // the row height.
    canvas.DrawLine({kNumberColumnRight, bottom}, {kTableRight, bottom});
    // Both ends are included, giving six strokes from x = 150 to 650 through the heading row.
    for (int x = kNumberColumnRight; x <= kTableRight; x += kFileColumnWidth) {
        canvas.DrawLine({x, kHeadingTop}, {x, kHeadingBottom});
    }
    for (int y = kHeadingBottom; y <= bottom; y += kRowHeight) {
        canvas.DrawLine({kTableLeft, y}, {kNumberColumnRight, y});
    }
}

// The grid's row lines lie 2 units above the number column's; both are drawn as laid out.
void DrawGrid(Canvas& canvas, const PageLayout& page) {
    const int bottom = TableBottom(page);
    canvas.SelectPen(kGreyPen);
    // Only the inner separators, x = 250 to 550; the frame has already drawn 150 and 650 in black.
    for (int x = kNumberColumnRight + kFileColumnWidth; x < kTableRight; x += kFileColumnWidth) {
        canvas.DrawLine({x, kHeadingBottom}, {x, bottom});
    }
    // On a 35-row page this gives 34 lines, from y = 250 to 976. The limit leaves out the next
    // one, at 998, which would lie 2 units above the bottom edge.
    for (int y = kHeadingBottom + kRowHeight - 2; y <= bottom - kRowHeight; y += kRowHeight) {
        canvas.DrawLine({kNumberColumnRight, y}, {kTableRight, y});
    }
}

void DrawTexts(Canvas& canvas, const PageLayout& page, const ReadingGridCells& readings) {
    for (int row = 0; row < page.rowCount; ++row) {
        canvas.DrawText({kRowNumberX, TextRowTop(row)}, std::to_wstring(page.firstReading + row));
    }
    for (int file = 0; file < kGaugeFileCount; ++file) {
        // The zero is part of the fixed text, so the headings work for single-digit file numbers
        // only.
        canvas.DrawText({FileTextX(file), kHeadingTextTop}, L"FILE0");
        canvas.DrawText({FileTextX(file) + kHeadingDigitIndent, kHeadingTextTop},
                        std::to_wstring(file + 1));
    }
    for (int file = 0; file < kGaugeFileCount; ++file) {
        for (int row = 0; row < page.rowCount; ++row) {
            // firstReading counts from 1 and the grid from 0: the first row of page 2 is labelled
            // 36 and shows index 35.
            canvas.DrawText({FileTextX(file), TextRowTop(row)},
                            readings[file][page.firstReading - 1 + row]);
        }
    }
}

}  // namespace

CanvasFont ReportFont() { return {L"Arial", L"", -14, 400}; }

// Gathers the grid and header texts in one object, so that PrintReportPage needs no access to the
// shared state.
ReportContents ReportContentsOf(const SharedState& state) {
    return {state.ReadingGrid, SharedHeaderTexts(state)};
}

void PrintReportPage(Canvas& canvas, PrintJobInfo& job, const ReportContents& contents) {
    job.lastPage = kLastPage;
    if (job.currentPage < 1 || job.currentPage > kReportPageCount) return;
    const PageLayout& page = kPages[job.currentPage - 1];

    // Comes before all texts, the page title included, since each is drawn in the font selected at
    // that moment.
    canvas.SelectFont(ReportFont());
    // Some faces that stand in for Arial have cells over 20 units high at this size; an opaque
    // text background would erase the grid line 18 units below each row's top.
    canvas.SetTextBackground(TextBackground::Transparent);
    canvas.DrawText({580, 55}, page.title);
    if (page.hasHeader) DrawHeaderBlock(canvas, contents.header);
    DrawFrame(canvas, page, job.currentPage == kReportPageCount);
    DrawGrid(canvas, page);
    DrawTexts(canvas, page, contents.readings);
    canvas.SelectPen({});
}

/*
 * Checks the three-page readings report by drawing it onto a recording canvas and comparing the
 * recorded lines and texts with fixed coordinates. The fixture fills the shared state with a
 * distinct text for each reading, and a helper turns that state into report contents and prints
 * one page. Contents are taken from the state at each draw, so a test must change the state before
 * it draws. Table checks run once per page from a small parameter table, while header, drawing
 * order, page range and cleared readings have tests of their own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "acquisition/SharedState.h"
#include "chart/RecordingCanvas.h"
#include "report/ReportPage.h"

namespace {

// The pens tell the two sets of table lines apart: black for the frame, headings and number
// column, grey for the grid between readings.
const CanvasPen kBlackPen{kBlack, 1};
const CanvasPen kGreyPen{MakeColour(204, 204, 204), 1};

class ReportPageTest : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so changes made to the state in one test do
    // not reach the next.
    SharedState state_;

    void SetUp() override {
        for (int file = 0; file < kGaugeFileCount; ++file) {
            for (int row = 0; row < kRowsPerFile; ++row) {
                // Each text names its own place, with the file counted from 1 and the row from 0:
                // "3/35" is the third file's reading number 36. A swapped file or shifted row
                // therefore gives a different text.
                state_.ReadingGrid[file][row] =
                    std::to_wstring(file + 1) + L"/" + std::to_wstring(row);
            }
        }
    }

    RecordingCanvas DrawPage(int page, PrintJobInfo* jobOut = nullptr) const {
        PrintJobInfo job{page, 1, 1};
        RecordingCanvas canvas;
        PrintReportPage(canvas, job, ReportContentsOf(state_));
        // Copied after the print call, so a test can see the values that call left in the job.
        if (jobOut) *jobOut = job;
        return canvas;
    }

    // Text drawn at each point; a point drawn twice would hide a fault, so it is reported.
    static std::map<std::pair<int, int>, std::wstring> TextsByPosition(
        const RecordingCanvas& canvas) {
        std::map<std::pair<int, int>, std::wstring> texts;
        for (const auto& op : canvas.OperationsOfKind(DrawKind::Text)) {
            const bool inserted = texts.emplace(std::pair{op.from.x, op.from.y}, op.text).second;
            EXPECT_TRUE(inserted) << "two texts at " << op.from.x << "," << op.from.y;
        }
        return texts;
    }

    static std::vector<DrawOperation> LinesWithPen(const RecordingCanvas& canvas,
                                                   const CanvasPen& pen) {
        std::vector<DrawOperation> lines;
        for (const auto& op : canvas.OperationsOfKind(DrawKind::Line)) {
            if (op.pen == pen) lines.push_back(op);
        }
        return lines;
    }

    // Direction counts: a line drawn from right to left does not match the same line given from
    // left to right.
    static bool HasLine(const std::vector<DrawOperation>& lines, CanvasPoint from, CanvasPoint to) {
        for (const auto& line : lines) {
            if (line.from == from && line.to == to) return true;
        }
        return false;
    }
};

TEST_F(ReportPageTest, FirstPageCarriesTitleAndHeaderButNeverTheDate) {
    state_.g_strJobName = L"Hull 7";
    state_.g_strDate = L"15.12.2026";
    state_.g_strOperator = L"R. Field";
    state_.g_strComment1 = L"port side";
    state_.g_strComment2 = L"second coat";
    state_.g_strComment3 = L"c3";
    state_.g_strComment4 = L"c4";
    const auto texts = TextsByPosition(DrawPage(1));

    // Only the listed positions are compared; texts elsewhere on the page, such as the table's,
    // are ignored here.
    const std::map<std::pair<int, int>, std::wstring> expected = {
        {{580, 55}, L"Page 1 of 3"}, {{80, 55}, L"Job Name: "},    {{160, 55}, L"Hull 7"},
        {{80, 80}, L"Operator: "},   {{160, 80}, L"R. Field"},     {{80, 105}, L"Comments: "},
        {{160, 105}, L"port side"},  {{160, 125}, L"second coat"}, {{160, 150}, L"c3"},
        {{160, 175}, L"c4"}};
    for (const auto& [at, text] : expected) {
        // The ASSERT comes before `at`, which would throw on a missing key and lose the
        // coordinates from the message.
        ASSERT_TRUE(texts.contains(at)) << at.first << "," << at.second;
        EXPECT_EQ(texts.at(at), text);
    }
    // The date was given a value no other field has, so finding it at any position means that it
    // was printed.
    for (const auto& [at, text] : texts) EXPECT_NE(text, L"15.12.2026");
}

TEST_F(ReportPageTest, LaterPagesHaveTheirTitleAndNoHeaderBlock) {
    for (int page : {2, 3}) {
        const auto texts = TextsByPosition(DrawPage(page));
        EXPECT_EQ(texts.at({580, 55}), L"Page " + std::to_wstring(page) + L" of 3");
        // The header fields are not set in this test, so the block's absence is judged by its
        // labels, which page 1 draws at x 80.
        for (int y : {55, 80, 105}) EXPECT_FALSE(texts.contains({80, y})) << "page " << page;
    }
}

// What differs between the pages' tables. `firstReading` counts from 1, and `bottom` must equal
// 230 + 22 * `rows`: 35 rows end at 1000, 30 rows at 890.
struct PageCase {
    int page;
    int rows;
    int firstReading;
    int bottom;
    int innerEdgeTop;  // where the number column's right edge and the table's right edge start
};

class ReportTableTest : public ReportPageTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(ReportTableTest, FrameAndGridLines) {
    const PageCase& c = GetParam();
    const RecordingCanvas canvas = DrawPage(c.page);
    const auto black = LinesWithPen(canvas, kBlackPen);
    const auto grey = LinesWithPen(canvas, kGreyPen);

    // Both pens together must account for every line, so a line in a third colour or width fails
    // here.
    EXPECT_EQ(black.size() + grey.size(), canvas.OperationsOfKind(DrawKind::Line).size());
    // Six frame lines, six heading separators and one number-column line more than there are rows:
    // 6 + 6 + 36 = 48 for 35 rows. As the lines looked up below are all different, the exact count
    // also rules out extra black lines.
    EXPECT_EQ(black.size(), 6u + 6u + static_cast<size_t>(c.rows + 1));
    EXPECT_TRUE(HasLine(black, {100, 210}, {650, 210}));
    EXPECT_TRUE(HasLine(black, {100, 230}, {650, 230}));
    EXPECT_TRUE(HasLine(black, {100, 210}, {100, c.bottom}));
    EXPECT_TRUE(HasLine(black, {150, c.innerEdgeTop}, {150, c.bottom}));
    EXPECT_TRUE(HasLine(black, {650, c.innerEdgeTop}, {650, c.bottom}));
    EXPECT_TRUE(HasLine(black, {150, c.bottom}, {650, c.bottom}));
    for (int x = 150; x <= 650; x += 100) EXPECT_TRUE(HasLine(black, {x, 210}, {x, 230}));
    for (int row = 0; row <= c.rows; ++row) {
        // The first line lies at 230, under the headings, and the last falls on the table's
        // bottom: 230 + 22 * 35 = 1000.
        const int y = 230 + 22 * row;
        EXPECT_TRUE(HasLine(black, {100, y}, {150, y})) << "number row line at " << y;
    }

    // Four inner column lines, and one row line between each pair of neighbouring rows: 4 + 34 =
    // 38 for 35 rows.
    EXPECT_EQ(grey.size(), 4u + static_cast<size_t>(c.rows - 1));
    for (int x : {250, 350, 450, 550}) EXPECT_TRUE(HasLine(grey, {x, 230}, {x, c.bottom}));
    for (int row = 0; row < c.rows - 1; ++row) {
        // Grid lines lie two units above the matching number-column lines: the first is at 250,
        // where the number column has 252. The two formulas must not be merged.
        const int y = 250 + 22 * row;
        EXPECT_TRUE(HasLine(grey, {150, y}, {650, y})) << "grid row line at " << y;
    }
}

TEST_P(ReportTableTest, RowNumbersHeadingsAndReadingsInTheirCells) {
    const PageCase& c = GetParam();
    const RecordingCanvas canvas = DrawPage(c.page);
    const auto texts = TextsByPosition(canvas);

    for (int file = 1; file <= kGaugeFileCount; ++file) {
        const int x = 180 + 100 * (file - 1);
        EXPECT_EQ(texts.at({x, 212}), L"FILE0");
        // The heading is two separate texts, with the file number 38 units to the right of
        // "FILE0".
        EXPECT_EQ(texts.at({x + 38, 212}), std::to_wstring(file));
    }
    for (int row = 0; row < c.rows; ++row) {
        const int y = 232 + 22 * row;
        // Reading numbers count from 1 and grid rows from 0, hence the `reading - 1` below. On
        // page 2 the first row shows number 36 and takes grid row 35.
        const int reading = c.firstReading + row;
        EXPECT_EQ(texts.at({115, y}), std::to_wstring(reading));
        for (int file = 0; file < kGaugeFileCount; ++file) {
            EXPECT_EQ(texts.at({180 + 100 * file, y}), state_.ReadingGrid[file][reading - 1]);
        }
    }
    EXPECT_FALSE(texts.contains({115, 232 + 22 * c.rows})) << "a row too many";
    for (const auto& op : canvas.OperationsOfKind(DrawKind::Text)) {
        EXPECT_EQ(op.font, ReportFont());
        EXPECT_EQ(op.textBackground, TextBackground::Transparent);
    }
}

// The pages join without a gap: 1 + 35 = 36, 36 + 35 = 71, and page 3 ends at reading 100. The
// page number in the generated name keeps the test names distinct.
INSTANTIATE_TEST_SUITE_P(Pages, ReportTableTest,
                         ::testing::Values(PageCase{1, 35, 1, 1000, 230},
                                           PageCase{2, 35, 36, 1000, 230},
                                           PageCase{3, 30, 71, 890, 210}),
                         [](const auto& info) { return "Page" + std::to_string(info.param.page); });

TEST_F(ReportPageTest, ReadingsAreDrawnFileAfterFile) {
    std::vector<std::wstring> readings;
    for (const auto& op : DrawPage(2).OperationsOfKind(DrawKind::Text)) {
        // The x limit drops the row numbers at 115, and the y limit drops the headings at 212 and
        // the page title, which lies at x 580 and would pass the first test.
        if (op.from.x >= 180 && op.from.y >= 232) readings.push_back(op.text);
    }
    std::vector<std::wstring> expected;
    for (int file = 0; file < kGaugeFileCount; ++file) {
        // Grid rows 35 to 69 are page 2's readings 36 to 70. The file is the outer loop, so a page
        // drawn row by row would hold the same texts but fail.
        for (int row = 35; row < 70; ++row) expected.push_back(state_.ReadingGrid[file][row]);
    }
    EXPECT_EQ(readings, expected);
}

TEST_F(ReportPageTest, EveryPageCallEndsTheJobAtPageThreeAndOtherPagesStayBlank) {
    for (int page : {0, 1, 3, 4, -1}) {
        PrintJobInfo job;
        const RecordingCanvas canvas = DrawPage(page, &job);
        // The last page must be reported even for page numbers that draw nothing, here 0, 4 and
        // -1.
        EXPECT_EQ(job.lastPage, 3) << "page " << page;
        const bool drawable = page >= 1 && page <= 3;
        EXPECT_EQ(canvas.Operations().empty(), !drawable) << "page " << page;
    }
}

TEST_F(ReportPageTest, ClearedPositionsPrintTheirMarker) {
    state_.ReadingGrid[4][99] = kClearText;
    const auto texts = TextsByPosition(DrawPage(3));
    // Grid row 99 is row 99 - 70 = 29 on page 3, so y is 870; the fifth file's column gives x 180
    // + 400 = 580.
    EXPECT_EQ(texts.at({580, 232 + 22 * 29}), L"(CLR)");
}

}  // namespace

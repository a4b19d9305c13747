// The rates report's pages: how the table is split across pages, what each page's header says,
// and where each row's texts land.
#include <gtest/gtest.h>

#include <cwctype>
#include <string>

#include "chart/RecordingCanvas.h"
#include "report/RatesReportPage.h"

namespace {

// A table of `rows` locations "L001", "L002", ... with one measurement each.
archive::RatesTable TableOf(int rows, archive::Units units = archive::Units::Millimetres) {
    // Row ids are padded to three digits: row 7 becomes "L007" and row 40 "L040". The padding
    // length is 3 minus the number of digits in an unsigned type, so `rows` must stay below 1000;
    // a fourth digit would wrap it round to a huge count.
    archive::RatesTable table;
    table.job.name = "V-101 Ölkühler";
    table.job.units = units;
    for (int row = 1; row <= rows; ++row) {
        std::string id = std::to_string(row);
        id = "L" + std::string(3 - id.size(), '0') + id;
        archive::LocationRates rates;
        rates.last = archive::DatedThickness{*archive::ParseIsoDate("2024-05-02"), 9.5, "9.50"};
        rates.nextInspection = archive::ParseIsoDate("2029-05-02");
        // Row 1 alone carries flags, so a page drawn from a one-row table has a flags text to look
        // for.
        rates.flags = row == 1 ? "below-tmin;growth;short-interval" : "";
        table.rows.push_back({archive::Location{id, {1, row}, 12, 10, ""}, rates});
    }
    return table;
}

RecordingCanvas DrawPage(const RatesReportContents& contents, int page,
                         PrintJobInfo* jobOut = nullptr) {
    // The job is copied out after printing, so the caller sees what the print call wrote into it,
    // such as `lastPage`.
    PrintJobInfo job{page, 1, 1};
    RecordingCanvas canvas;
    PrintRatesReportPage(canvas, job, contents);
    if (jobOut != nullptr) *jobOut = job;
    return canvas;
}

RatesReportContents ContentsOf(int rows, archive::Units units = archive::Units::Millimetres) {
    // The fixed report date keeps the result independent of the day the tests run. The header test
    // expects the same date as text, so the two must change together.
    return RatesReportContentsOf(TableOf(rows, units), *archive::ParseIsoDate("2026-12-18"));
}

// Location ids on the page, in drawing order.
std::vector<std::wstring> LocationsOn(const RecordingCanvas& canvas) {
    std::vector<std::wstring> ids;
    for (const std::wstring& text : canvas.Texts()) {
        // Ids are told from other texts by shape: exactly four characters, an L, then a digit.
        // "L001" passes, while a word such as "Last" fails at its second character. A change to
        // the id format in `TableOf` must be followed here.
        if (text.size() == 4 && text[0] == L'L' && std::iswdigit(text[1])) ids.push_back(text);
    }
    return ids;
}

bool HasText(const RecordingCanvas& canvas, const std::wstring& text) {
    // The list is kept in a local so that both iterators come from the same container. The match
    // is on a whole text, not on a part of one.
    const std::vector<std::wstring> texts = canvas.Texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(RatesReportPage, PagesHoldTheRowsInOrderAndTellTheirNumber) {
    // The cases sit on the page boundaries: no rows still gives one page, a full page stays one
    // page, and one row more opens a second. The 500-row case fixes 17 pages, which holds only for
    // 30 or 31 rows per page; with 30, the last page has 500 - 480 = 20 rows.
    const struct {
        int rows;
        int pages;
        int rowsOnLastPage;
    } cases[] = {
        {0, 1, 0},
        {1, 1, 1},
        {kRatesReportRowsPerPage, 1, kRatesReportRowsPerPage},
        {kRatesReportRowsPerPage + 1, 2, 1},
        {500, 17, 500 - 16 * kRatesReportRowsPerPage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        EXPECT_EQ(RatesReportPageCount(c.rows), c.pages);
        const RatesReportContents contents = ContentsOf(c.rows);
        // Counts rows across the pages of one case, so the first id on page 2 is compared with the
        // row after the last one on page 1. A row skipped or repeated at a page break shows up as
        // a mismatch.
        int seen = 0;
        for (int page = 1; page <= c.pages; ++page) {
            PrintJobInfo job;
            const RecordingCanvas canvas = DrawPage(contents, page, &job);
            EXPECT_EQ(job.lastPage, c.pages);
            EXPECT_TRUE(HasText(
                canvas, L"Page " + std::to_wstring(page) + L" of " + std::to_wstring(c.pages)));
            for (const DrawOperation& op : canvas.Operations()) {
                // Both end points are tested for every kind of operation, texts included, and each
                // must leave 18 units free above the bottom edge.
                for (const CanvasPoint point : {op.from, op.to}) {
                    EXPECT_TRUE(point.x >= 0 && point.x <= kRatesReportWidth && point.y >= 0 &&
                                point.y + 18 <= kRatesReportHeight)
                        << "off the page: " << point.x << "," << point.y;
                }
            }
            const std::vector<std::wstring> ids = LocationsOn(canvas);
            // Pages before the last must be full; the last holds the remainder, which is 0 for an
            // empty job.
            EXPECT_EQ(static_cast<int>(ids.size()),
                      page < c.pages ? kRatesReportRowsPerPage : c.rowsOnLastPage);
            for (const std::wstring& id : ids) {
                ++seen;
                // `seen` has already been raised, so `seen - 1` is the zero-based row index.
                EXPECT_EQ(id, contents.rows[seen - 1][0]);
            }
        }
        EXPECT_EQ(seen, c.rows);
        // Page numbers run from 1 to the page count; the numbers just outside that range must draw
        // nothing at all, not even a header.
        EXPECT_TRUE(DrawPage(contents, c.pages + 1).Operations().empty());
        EXPECT_TRUE(DrawPage(contents, 0).Operations().empty());
    }
}

TEST(RatesReportPage, AnEmptyJobSaysSo) {
    EXPECT_TRUE(HasText(DrawPage(ContentsOf(0), 1), L"The job has no locations."));
    // The counter-check with one row fails if the message is drawn regardless of the row count.
    EXPECT_FALSE(HasText(DrawPage(ContentsOf(1), 1), L"The job has no locations."));
}

TEST(RatesReportPage, EveryPageCarriesJobUnitsAndReportDate) {
    // Forty rows are enough to reach a second page, so the header is also checked where it is
    // repeated. Inches differ from the helpers' default unit, so a unit fixed to millimetres would
    // be noticed.
    const RatesReportContents contents = ContentsOf(40, archive::Units::Inches);
    for (int page : {1, 2}) {
        const RecordingCanvas canvas = DrawPage(contents, page);
        EXPECT_TRUE(HasText(canvas, L"Job: V-101 Ölkühler"));
        EXPECT_TRUE(HasText(canvas, L"Units: in"));
        EXPECT_TRUE(HasText(canvas, L"Report date: 2026-12-18"));
        EXPECT_TRUE(HasText(canvas, L"(in)"));
        EXPECT_TRUE(HasText(canvas, L"(in/year)"));
        EXPECT_FALSE(HasText(canvas, L"(mm)"));
    }
}

// Each figure sits in its own column, which is wide enough to show it and inside the page.
TEST(RatesReportPage, RowTextsSitInTheirColumnsWithinThePage) {
    const std::vector<RatesReportColumn> columns = RatesReportColumns(archive::Units::Inches);
    // This must be an ASSERT: the code below takes the front and back and indexes up to 11, which
    // a shorter list would not allow.
    ASSERT_EQ(columns.size(), 12u);
    EXPECT_GE(columns.front().left, 0);
    EXPECT_LE(columns.back().left + columns.back().width, kRatesReportWidth);
    for (std::size_t i = 1; i < columns.size(); ++i) {
        // Each column starts where the one before it ends, without gap or overlap. Together with
        // the checks on the first and last column this keeps the whole row inside the page width.
        EXPECT_EQ(columns[i].left, columns[i - 1].left + columns[i - 1].width);
    }

    const RatesReportContents contents = ContentsOf(1);
    const RecordingCanvas canvas = DrawPage(contents, 1);
    const auto texts = canvas.OperationsOfKind(DrawKind::Text);
    const auto find = [&](const std::wstring& text) {
        for (const auto& op : texts) {
            if (op.text == text) return op;
        }
        // ASSERT macros return without a value and cannot be used in a lambda that returns an
        // operation. The failure is recorded instead, and an empty operation lets the test run on.
        ADD_FAILURE() << "not drawn";
        return DrawOperation{};
    };
    const DrawOperation location = find(L"L001");
    const DrawOperation last = find(L"9.50");
    const DrawOperation flags = find(L"below-tmin;growth;short-interval");
    // Equal y values show that the three texts belong to the same table row.
    EXPECT_EQ(last.from.y, location.from.y);
    EXPECT_EQ(flags.from.y, location.from.y);
    EXPECT_GT(location.from.x, columns[0].left);
    EXPECT_LT(location.from.x, columns[1].left);
    EXPECT_GT(last.from.x, columns[6].left);
    EXPECT_LT(last.from.x, columns[7].left);
    // The flags are in the last column, so there is no next left edge to compare with.
    EXPECT_GT(flags.from.x, columns[11].left);
    EXPECT_LT(location.from.y + 18, kRatesReportHeight);
}

}  // namespace

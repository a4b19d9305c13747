/*
 * Checks the band chart by drawing it on a recording canvas and comparing exact positions, tools
 * and texts. A test fills summary_ through Summarise, may then alter it, and calls Draw, which
 * returns a fresh canvas; the static helpers pick single operations out of that canvas by
 * position, font or slot. The parameterised cases at the end pin down rounding, label height and
 * sign position for one bar each.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>

#include "chart/BandChart.h"
#include "chart/RecordingCanvas.h"
#include "sheet/BandSummary.h"

namespace {

using Counts = std::array<int, kBandCount>;
// Written out as numbers, so a changed pitch or first slot in the chart fails these tests instead
// of moving the expectation along with it.
constexpr std::array<int, kBandCount> kSlotLeft = {-3, 24, 51, 78, 105, 132};
constexpr std::array<COLORREF, kBandCount> kColours = {0x00F27900, 0x00CC9966, 0x00FFFFCC,
                                                       0x00CCCCFF, 0x006666FF, 0x000000D2};

class BandChartTest : public ::testing::Test {
  protected:
    // Shared by Summarise and Draw; gtest builds a new fixture for each test, so nothing carries
    // over.
    BandSummary summary_;

    // The summary as the band count leaves it: truncated shares and the largest count.
    void Summarise(const Counts& counts) {
        int total = 0;
        for (int count : counts) total += count;
        for (int band = 0; band < kBandCount; ++band) {
            summary_.g_nBandCount[band] = counts[band];
            // The cast drops the fraction, so shares need not add up to 100: counts 10 and 5 give
            // 66 and 33. A zero total is handled apart, since 0 / 0 has no usable integer value.
            summary_.g_nBandPercent[band] =
                total == 0 ? 0 : static_cast<int>(double(counts[band]) / total * 100);
            summary_.g_clrBand[band] = kColours[band];
        }
        summary_.g_nBandCountMax = *std::max_element(counts.begin(), counts.end());
    }

    RecordingCanvas Draw() {
        RecordingCanvas canvas;
        DrawBandChart(canvas, summary_);
        return canvas;
    }

    // The font is matched as well as the position, so a text at the right place in the wrong font
    // counts as missing.
    static std::optional<DrawOperation> TextAt(const RecordingCanvas& canvas, CanvasPoint at,
                                               const CanvasFont& font) {
        for (const auto& op : canvas.OperationsOfKind(DrawKind::Text)) {
            if (op.from == at && op.font == font) return op;
        }
        return std::nullopt;
    }

    // Finds a bar by the x of its first corner alone, which relies on the chart passing the left
    // edge first. An empty result means that the slot has no bar.
    static std::optional<DrawOperation> BarOfSlot(const RecordingCanvas& canvas, int slot) {
        for (const auto& op : canvas.OperationsOfKind(DrawKind::Rectangle)) {
            if (op.from.x == kSlotLeft[slot]) return op;
        }
        return std::nullopt;
    }

    // Counts by font, not by text, so the "%" beside an empty band's "0", drawn in the number
    // font, is left out.
    static int PercentSignsDrawn(const RecordingCanvas& canvas) {
        int signs = 0;
        for (const auto& op : canvas.OperationsOfKind(DrawKind::Text)) {
            if (op.font == ChartPercentFont()) ++signs;
        }
        return signs;
    }
};

TEST_F(BandChartTest, EmptySummaryShowsBaseLineZeroLabelsAndCountsOnly) {
    Summarise({0, 0, 0, 0, 0, 0});
    const RecordingCanvas canvas = Draw();

    const auto lines = canvas.OperationsOfKind(DrawKind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].from, (CanvasPoint{-3, 114}));
    EXPECT_EQ(lines[0].to, (CanvasPoint{152, 114}));
    EXPECT_EQ(lines[0].pen, (CanvasPen{kBlack, 1}));
    EXPECT_TRUE(canvas.OperationsOfKind(DrawKind::Rectangle).empty());
    EXPECT_EQ(PercentSignsDrawn(canvas), 0);
    for (int slot = 0; slot < kBandCount; ++slot) {
        const int left = kSlotLeft[slot];
        const auto zero = TextAt(canvas, {left, 100}, ChartNumberFont());
        const auto sign = TextAt(canvas, {left + 8, 100}, ChartNumberFont());
        const auto count = TextAt(canvas, {left + 5, 117}, ChartNumberFont());
        ASSERT_TRUE(zero && sign && count) << "slot " << slot;
        EXPECT_EQ(zero->text, L"0");
        EXPECT_EQ(sign->text, L"%");
        EXPECT_EQ(count->text, L"0");
    }
    // Six slots with three texts each: the zero, its sign and the count. Any additional text would
    // show up here.
    EXPECT_EQ(canvas.Texts().size(), 18u);
}

TEST_F(BandChartTest, BarsAreFilledInTheirBandColourAndOutlinedInBlack) {
    Summarise({4, 8, 2, 0, 1, 5});
    const RecordingCanvas canvas = Draw();

    // Slot 3 has a count of 0, so five of the six slots get a bar.
    EXPECT_EQ(canvas.OperationsOfKind(DrawKind::Rectangle).size(), 5u);
    for (int slot : {0, 1, 2, 4, 5}) {
        const auto bar = BarOfSlot(canvas, slot);
        ASSERT_TRUE(bar) << "slot " << slot;
        EXPECT_EQ(bar->brush, kColours[slot]);
        EXPECT_EQ(bar->pen, (CanvasPen{kBlack, 1}));
        EXPECT_EQ(bar->from, (CanvasPoint{kSlotLeft[slot], 115}));
        EXPECT_EQ(bar->to.x, kSlotLeft[slot] + 20);
    }
    EXPECT_FALSE(BarOfSlot(canvas, 3));
    for (const auto& text : canvas.OperationsOfKind(DrawKind::Text)) {
        EXPECT_FALSE(text.brush) << "a text was drawn with a bar's fill still selected";
        EXPECT_EQ(text.textColour, kBlack);
        EXPECT_EQ(text.textBackground, TextBackground::Opaque);
    }
}

// The tallest bar must end exactly at y 15 with its label at y 0 for every largest count,
// including those (11, 22, …) where count × (100 / largest) exceeds 100 in floating point.
TEST_F(BandChartTest, TallestBarReachesExactlyTheTopForEveryLargestCount) {
    // 500 is the count when every cell of a full sheet falls into one band.
    for (int largest = 1; largest <= 500; ++largest) {
        Summarise({0, largest, 0, 0, 0, 0});
        const RecordingCanvas canvas = Draw();
        const auto bar = BarOfSlot(canvas, 1);
        ASSERT_TRUE(bar);
        ASSERT_EQ(bar->to.y, 15) << "largest count " << largest;
        // The label sits 15 above the bar's top at y 15, hence y 0, and 24 is the left edge of
        // slot 1.
        const auto label = TextAt(canvas, {24, 0}, ChartNumberFont());
        ASSERT_TRUE(label) << "largest count " << largest;
        EXPECT_EQ(label->text, L"100");
    }
}

struct BarCase {
    const char* name;
    Counts counts;
    int slot;
    int barTop;
    const wchar_t* label;
    int percentSignX;  // −1 when no sign is drawn for the slot
};
// gtest finds this overload by argument lookup and prints the case's name instead of the bytes of
// the struct.
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class BandChartBarTest : public BandChartTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BandChartBarTest, BarLabelAndPercentSign) {
    const BarCase& c = GetParam();
    Summarise(c.counts);
    const RecordingCanvas canvas = Draw();

    const auto bar = BarOfSlot(canvas, c.slot);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->to.y, c.barTop);
    const int labelY = c.barTop - 15;
    const auto label = TextAt(canvas, {kSlotLeft[c.slot], labelY}, ChartNumberFont());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text, c.label);
    // Looked up even when no sign is expected; the result is used only in the else branch.
    const auto sign = TextAt(canvas, {c.percentSignX, labelY}, ChartPercentFont());
    if (c.percentSignX < 0) {
        for (const auto& op : canvas.OperationsOfKind(DrawKind::Text)) {
            // Covers the sign positions this slot could have, as 18 is the largest indent. The
            // strict lower bound leaves out the percentage itself, which starts at the slot's left
            // edge.
            const bool overThisSlot = op.from.x > kSlotLeft[c.slot] &&
                                      op.from.x <= kSlotLeft[c.slot] + 18 && op.from.y == labelY;
            EXPECT_FALSE(op.text == L"%" && overThisSlot) << "unexpected sign at " << op.from.x;
        }
    } else {
        ASSERT_TRUE(sign);
        EXPECT_EQ(sign->text, L"%");
    }
}

// RoundsTheHeightUp: 5 of 11 is 45.45, drawn 46 high, so the top is 115 - 46 = 69; the share is 5
// / 16, cut to 31, and the two-digit sign goes to 24 + 13 = 37. UnderOnePercentHasNoSign: 1 of 250
// still gets a bar one pixel high, top 114, but its share of 1 / 251 is cut to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandChartBarTest,
    ::testing::Values(BarCase{"HalfTheLargest", {10, 5, 0, 0, 0, 0}, 1, 65, L"33", 37},
                      BarCase{"RoundsTheHeightUp", {11, 5, 0, 0, 0, 0}, 1, 69, L"31", 37},
                      BarCase{"DominantBand", {0, 0, 0, 0, 0, 22}, 5, 15, L"100", 150},
                      BarCase{"OneDigitShare", {1, 0, 0, 0, 0, 12}, 0, 106, L"7", 5},
                      BarCase{"UnderOnePercentHasNoSign", {0, 0, 0, 250, 1, 0}, 4, 114, L"0", -1},
                      BarCase{"TwoDigitShareOfTallestBar", {3, 0, 4, 0, 0, 0}, 2, 15, L"57", 64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BandChartTest, CountsUnderEveryBarInTheCountFont) {
    Summarise({4, 8, 2, 0, 1, 500});
    const RecordingCanvas canvas = Draw();
    const std::array<const wchar_t*, kBandCount> expected = {L"4", L"8", L"2", L"0", L"1", L"500"};
    for (int slot = 0; slot < kBandCount; ++slot) {
        const auto count = TextAt(canvas, {kSlotLeft[slot] + 5, 117}, ChartNumberFont());
        ASSERT_TRUE(count) << "slot " << slot;
        EXPECT_EQ(count->text, expected[slot]);
    }
}

// A summary whose stored maximum is smaller than a count (it is process-wide and written by
// several sheets) must still keep every bar inside the chart.
TEST_F(BandChartTest, InconsistentMaximumKeepsBarsInsideTheChart) {
    Summarise({0, 40, 10, 0, 0, 0});
    // Set after Summarise, which would otherwise store 40. The chart must then fall back on the
    // largest count it finds in the bands.
    summary_.g_nBandCountMax = 0;
    const RecordingCanvas canvas = Draw();
    const auto bar = BarOfSlot(canvas, 1);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->to.y, 15);
    // Scaled against 40, a count of 10 is 25 high, and 115 - 25 = 90.
    EXPECT_EQ(BarOfSlot(canvas, 2)->to.y, 90);
}

}  // namespace

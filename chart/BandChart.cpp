/*
 * Draws the base line first and then makes three passes over the band slots: bars with their
 * percentage digits, percent signs, and counts below. One largest count is worked out up front and
 * handed to the first two passes, so a bar, its digits and its sign agree on the height. Each pass
 * selects its own font, because the canvas keeps whichever tool was selected last.
 */
#include "chart/BandChart.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kFirstSlotLeft = -3;
constexpr int kSlotPitch = 27;
constexpr int kBarWidth = 20;
constexpr int kChartRight = 152;
constexpr int kBaseLineY = 114;
constexpr int kBarBottom = 115;
constexpr int kTallestBar = 100;
constexpr int kLabelAboveBar = 15;
constexpr int kCountY = 117;
constexpr int kCountIndent = 5;
constexpr int kEmptyPercentIndent = 8;
constexpr int kThinWeight = 100;

// Slots 0 to 5 start at x -3, 24, 51, 78, 105 and 132; the last bar therefore ends at 152, where
// the base line ends too.
int SlotLeft(int slot) { return kFirstSlotLeft + kSlotPitch * slot; }

// Bar height in whole pixels, rounded up so that the tallest bar is exactly 100 pixels high:
// computing count × (100 / largest) in floating point overshoots for some counts (11, 22).
int BarHeight(int count, int largest) {
    // Keeps a zero largest count away from the division below.
    if (count <= 0 || largest <= 0) return 0;
    const long long scaled = static_cast<long long>(count) * kTallestBar;
    // Adding largest - 1 turns the truncating division into rounding up: 5 of 11 gives 510 / 11 =
    // 46, not 45.
    return static_cast<int>((scaled + largest - 1) / largest);
}

// The stored maximum normally equals the largest count; should the summary ever disagree,
// scale against what is actually drawn so that no bar rises above the chart.
int LargestCount(const BandSummary& summary) {
    const auto& counts = summary.g_nBandCount;
    return std::max(summary.g_nBandCountMax, *std::max_element(counts.begin(), counts.end()));
}

// The tallest bar puts its label at y 0, a bar of no height at y 100.
int LabelTop(int count, int largest) {
    return kBarBottom - kLabelAboveBar - BarHeight(count, largest);
}

void DrawBarsAndPercentages(Canvas& canvas, const BandSummary& summary, int largest) {
    canvas.SelectFont(ChartNumberFont());
    for (int slot = 0; slot < kBandCount; ++slot) {
        const int left = SlotLeft(slot);
        const int count = summary.g_nBandCount[slot];
        // An empty band gets its percent sign here, in the number font, because DrawPercentSigns
        // skips 0 %.
        if (count == 0) {
            canvas.DrawText({left, kBarBottom - kLabelAboveBar}, L"0");
            canvas.DrawText({left + kEmptyPercentIndent, kBarBottom - kLabelAboveBar}, L"%");
            continue;
        }
        canvas.SelectBrush(summary.g_clrBand[slot]);
        canvas.DrawRectangle({left, kBarBottom},
                             {left + kBarWidth, kBarBottom - BarHeight(count, largest)});
        // Without this, the texts that follow would be drawn with the bar's fill still selected.
        canvas.ClearBrush();
        canvas.DrawText({left, LabelTop(count, largest)},
                        std::to_wstring(summary.g_nBandPercent[slot]));
    }
}

// The sign follows the percentage's digits; a 0 % band gets none.
int PercentSignIndent(int percent) {
    // Three, two or one digits need 18, 13 or 8 pixels; -1 tells the caller to draw no sign.
    if (percent == 100) return 18;
    if (percent >= 10 && percent <= 99) return 13;
    if (percent >= 1 && percent <= 9) return 8;
    return -1;
}

void DrawPercentSigns(Canvas& canvas, const BandSummary& summary, int largest) {
    canvas.SelectFont(ChartPercentFont());
    for (int slot = 0; slot < kBandCount; ++slot) {
        const int indent = PercentSignIndent(summary.g_nBandPercent[slot]);
        if (indent < 0) continue;
        canvas.DrawText({SlotLeft(slot) + indent, LabelTop(summary.g_nBandCount[slot], largest)},
                        L"%");
    }
}

void DrawCounts(Canvas& canvas, const BandSummary& summary) {
    canvas.SelectFont(ChartNumberFont());
    for (int slot = 0; slot < kBandCount; ++slot) {
        canvas.DrawText({SlotLeft(slot) + kCountIndent, kCountY},
                        std::to_wstring(summary.g_nBandCount[slot]));
    }
}

}  // namespace

CanvasFont ChartNumberFont() { return {L"Arial", L"", 13, kThinWeight}; }

CanvasFont ChartPercentFont() { return {L"English", L"Arial", 12, kThinWeight}; }

void DrawBandChart(Canvas& canvas, const BandSummary& summary) {
    // Selected once: the same pen also outlines the bars.
    canvas.SelectPen({kBlack, 1});
    canvas.DrawLine({kFirstSlotLeft, kBaseLineY}, {kChartRight, kBaseLineY});
    const int largest = LargestCount(summary);
    DrawBarsAndPercentages(canvas, summary, largest);
    DrawPercentSigns(canvas, summary, largest);
    DrawCounts(canvas, summary);
}

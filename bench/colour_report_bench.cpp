// Figures for colouring and drawing: painting all 500 reading cells by band through the
// colouring logic, and recording the band chart and the report pages on a canvas.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "acquisition/SharedState.h"
#include "chart/BandChart.h"
#include "chart/RecordingCanvas.h"
#include "report/ReportPage.h"
#include "sheet/BandColours.h"
#include "sheet/CellColourStore.h"
#include "sheet/MemorySheet.h"
#include "sheet/VeltaSession.h"

namespace {

// A sheet window reduced to its cell texts, edits and colour store.
class BenchSheet : public SheetColourControls {
  public:
    // Gauge files count from 1 and serve directly as column numbers, so the store needs one column
    // more than there are files.
    BenchSheet() : m_store(kRowsPerFile, kGaugeFileCount + 1) {
        for (int row = 0; row < kRowsPerFile; ++row) m_store.AttachRecord(row);
        for (int file = 1; file <= kGaugeFileCount; ++file) {
            for (int row = 0; row < kRowsPerFile; ++row) {
                // The remainder spreads the readings over nine values from 8.5 to 16.5: row 2 of
                // file 3 gives 17 % 9 = 8, hence 16.5.
                cells.SetCellText(row, file, std::to_wstring(8 + (row * 7 + file) % 9) + L".5");
            }
        }
    }

    std::wstring CellText(int row, int column) const override {
        return cells.CellText(row, column);
    }
    void SetLabelText(int id, const std::wstring& text) override { cells.SetLabelText(id, text); }
    std::wstring EditText(int id) const override { return cells.EditText(id); }
    void SetEditText(int id, const std::wstring& text) override { cells.SetEditText(id, text); }
    // Colours go to the real colour store, so its cost is part of the painting time; the texts
    // live apart in the memory sheet.
    void SetCellColour(int row, int column, COLORREF colour) override {
        m_store.SetCellColour(row, column, colour);
    }
    // The window's repainting is left out by these empty overrides, which keeps drawing on a
    // screen out of the figure.
    void BeginPaint() override {}
    void EndPaint() override {}
    void UpdateRow(int) override {}
    int ShowSelection() const override { return 0; }
    std::wstring ShowText() const override { return L"ALL"; }
    void SetSwatchColour(int, COLORREF) override {}
    void InvalidateSheet() override {}
    // Answers at once with the present colour, so nothing waits for a user.
    std::optional<COLORREF> ChooseBandColour(int, COLORREF current) override { return current; }

    COLORREF Cell(int row, int column) const {
        return m_store.ColoursForDraw(row, column).background;
    }

    MemorySheet cells;

  private:
    CellColourStore m_store;
};

void BM_PaintAllCells(benchmark::State& state) {
    BenchSheet sheet;
    VeltaSession session;
    BandColours colours(sheet, session);
    // Done once before the loop, so setting the limits is not timed.
    colours.Statistics().SetDefaultLimitsAll();
    for (auto _ : state) {
        colours.PaintBandsAll();
        // Reading back a painted cell gives the optimiser a result it must keep.
        benchmark::DoNotOptimize(sheet.Cell(99, 5));
    }
    // Counts cells rather than passes, so the library reports a rate in cells per second.
    state.SetItemsProcessed(state.iterations() * kGaugeFileCount * kRowsPerFile);
}
BENCHMARK(BM_PaintAllCells);

void BM_RecordBandChart(benchmark::State& state) {
    BandSummary summary;
    // The three figures agree with each other: the counts add up to 286, each percentage is its
    // share rounded down (56 of 286 is 19.58, so 19), and the maximum is the largest count. Change
    // them together.
    summary.g_nBandCount = {35, 56, 50, 53, 59, 33};
    summary.g_nBandPercent = {12, 19, 17, 18, 20, 11};
    summary.g_nBandCountMax = 59;
    for (auto _ : state) {
        // A fresh canvas for each pass keeps recorded operations from piling up; its construction
        // is therefore timed too.
        RecordingCanvas canvas;
        DrawBandChart(canvas, summary);
        benchmark::DoNotOptimize(canvas.Operations().data());
    }
}
BENCHMARK(BM_RecordBandChart);

void BM_RecordReportPages(benchmark::State& state) {
    ReportContents contents;
    for (auto& file : contents.readings) file.fill(L"12.34");
    for (auto _ : state) {
        // One iteration records every page, so the time is for the whole report, not for a single
        // page.
        for (int page = 1; page <= kReportPageCount; ++page) {
            RecordingCanvas canvas;
            PrintJobInfo job{page, 1, kReportPageCount};
            PrintReportPage(canvas, job, contents);
            benchmark::DoNotOptimize(canvas.Operations().data());
        }
    }
}
BENCHMARK(BM_RecordReportPages);

}  // namespace

BENCHMARK_MAIN();

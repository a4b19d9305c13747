// Time of the five "ALL" statistics operations on a sheet whose 500 cells all hold readings.
#include <benchmark/benchmark.h>

#include "acquisition/TextNumber.h"
#include "sheet/MemorySheet.h"
#include "sheet/ReadingStatistics.h"
#include "sheet/VeltaSession.h"

namespace {

// Thickness-like readings with two decimals, varied so that every band gets some.
MemorySheet FullSheet() {
    MemorySheet sheet;
    for (int column = 1; column <= kGaugeFileCount; ++column) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            const double value = 8.0 + ((row * 37 + column * 11) % 500) / 100.0;
            sheet.SetCellText(row, column, FormatFixed(value, 2));
        }
    }
    return sheet;
}

using Operation = void (ReadingStatistics::*)();

void BM_AllOperation(benchmark::State& state, Operation operation) {
    MemorySheet sheet = FullSheet();
    VeltaSession session;
    ReadingStatistics statistics(sheet, session);
    statistics.SetDefaultLimitsAll();  // the band count reads the limits from the edits
    for (auto _ : state) {
        (statistics.*operation)();
        benchmark::ClobberMemory();
    }
}

// The five together, in the order opening a data file runs them.
void BM_FileOpenSequence(benchmark::State& state) {
    MemorySheet sheet = FullSheet();
    VeltaSession session;
    ReadingStatistics statistics(sheet, session);
    for (auto _ : state) {
        statistics.ShowMaxAll();
        statistics.ShowMinAll();
        statistics.ShowMeanCountAll();
        statistics.SetDefaultLimitsAll();
        statistics.CountBandsAll();
        benchmark::ClobberMemory();
    }
}

BENCHMARK_CAPTURE(BM_AllOperation, ShowMaxAll, &ReadingStatistics::ShowMaxAll)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AllOperation, ShowMinAll, &ReadingStatistics::ShowMinAll)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AllOperation, ShowMeanCountAll, &ReadingStatistics::ShowMeanCountAll)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AllOperation, SetDefaultLimitsAll, &ReadingStatistics::SetDefaultLimitsAll)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_AllOperation, CountBandsAll, &ReadingStatistics::CountBandsAll)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileOpenSequence)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

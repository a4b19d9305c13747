// Time to export the 500 readings of a grid: building the workbook in memory, and the whole
// export including the flushed, renamed file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "report/ExcelExport.h"

namespace {

// Times the export of a full reading grid, first as a workbook built in memory and then as a file
// on disk. Both benchmarks use the same sample grid, made before timing, so the difference between
// them is mainly the cost of writing the file.
ReadingGridCells SampleGrid() {
    ReadingGridCells grid;
    for (int file = 0; file < kGaugeFileCount; ++file) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            grid[file][row] = std::to_wstring(10 * file + row) + L".25";
        }
    }
    grid[0][0] = kClearText;
    return grid;
}

void BM_BuildWorkbook(benchmark::State& state) {
    const ReadingGridCells grid = SampleGrid();
    for (auto _ : state) benchmark::DoNotOptimize(BuildReadingWorkbook(grid));
}
BENCHMARK(BM_BuildWorkbook)->Unit(benchmark::kMicrosecond);

void BM_ExportToFile(benchmark::State& state) {
    const ReadingGridCells grid = SampleGrid();
    // mkdtemp replaces the X characters in place, so the string must be writable and afterwards
    // holds the real folder name.
    std::string folder = (std::filesystem::temp_directory_path() / "velta-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("cannot create a temporary folder");
        return;
    }
    const std::filesystem::path path = std::filesystem::path(folder) / "readings.xls";
    for (auto _ : state) {
        // The path stays the same, so passes after the first export over an existing file.
        if (!ExportReadingsToExcel(grid, path).succeeded) {
            state.SkipWithError("export failed");
            break;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExportToFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

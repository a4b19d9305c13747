// The archive on SQLite: adding a full data file (500 readings) as a survey, and the rates of
// 10,000 locations × 100 surveys (20 jobs of 500 locations: a job has 500 gauge slots).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "acquisition/DataFile.h"
#include "archive/AddSurvey.h"
#include "archive/ImportMeasurements.h"
#include "archive/OpenArchive.h"
#include "archive/RatesTable.h"

namespace {

namespace fs = std::filesystem;
using namespace archive;

// Times three uses of an archive database held in a scratch folder: adding one full data file as a
// survey, importing a million measurements from CSV text, and computing the rates of 20 jobs. The
// CSV builder feeds both the import and the rates benchmark, so the job names it writes, J0 to
// J19, must match those the rates loop asks for. Preparation stays before the timed loops or
// inside paused timing.
constexpr int kSlots = kGaugeFiles * kGaugeRows;

// Joins texts by appending (GCC 12 at -O3 warns falsely on "literal" + std::string).
std::string Cat(std::initializer_list<std::string_view> parts) {
    // The views may point at temporaries such as a std::to_string result, which live only until
    // the caller's full expression ends, so the text is copied here and no view is kept.
    std::string text;
    for (const std::string_view part : parts) text.append(part);
    return text;
}

fs::path ScratchFolder(const char* name) {
    const fs::path folder =
        fs::temp_directory_path() / Cat({"velta-bench-", name, std::to_string(getpid())});
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

Job SlotJob(const std::string& name) {
    Job job{name, Units::Millimetres, {}};
    for (int i = 0; i < kSlots; ++i) {
        // File and row count from 1: with 100 rows per file, slot 237 becomes L10237 in file 3,
        // row 38. Starting at 10000 keeps the names equally long, so text order equals slot order.
        job.locations.push_back({Cat({"L", std::to_string(10000 + i)}),
                                 {i / kGaugeRows + 1, i % kGaugeRows + 1},
                                 12,
                                 9,
                                 ""});
    }
    return job;
}

void BM_AddFullDataFile(benchmark::State& state) {
    const fs::path folder = ScratchFolder("add");
    const auto archive = OpenArchive((folder / "a.sqlite").string(), OpenMode::CreateIfMissing);
    {
        // The inner scope ends the transaction before the timed loop starts.
        Transaction transaction(*archive);
        archive->PutJob(SlotJob("J"));
        transaction.Commit();
    }
    ReadingFile contents;
    for (auto& file : contents.readings) {
        for (auto& cell : file) cell = L"11.53";
    }
    contents.header.jobName = L"J";
    const fs::path dataFile = folder / "full.dat";
    WriteDataFile(dataFile, contents);
    int day = 0;
    for (auto _ : state) {
        AddRequest request;
        request.dataFile = dataFile.string();
        // Each pass takes the next date, so no two requests in a run share both job and date.
        request.date = Date{day++};
        benchmark::DoNotOptimize(AddSurvey(*archive, request));
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_AddFullDataFile)->Unit(benchmark::kMillisecond);

std::string MillionMeasurements(int jobs, int surveys) {
    std::string csv = "job,location,file,row,nominal,tmin,units,date,thickness,operator\n";
    for (int j = 0; j < jobs; ++j) {
        for (int s = 0; s < surveys; ++s) {
            const std::string prefix = Cat({"J", std::to_string(j), ",L"});
            const std::string date = FormatIsoDate(Date{s * 200});
            for (int i = 0; i < kSlots; ++i) {
                // For survey 10 and slot 3 the thickness is 12 - 0.1 - 0.003, printed as 11.897000
                // and cut to 11.897. With 100 surveys the values stay between 11.004 and 12, so
                // two digits always precede the point and six characters leave three decimals.
                csv += Cat({prefix, std::to_string(10000 + i), ",", std::to_string(i / 100 + 1),
                            ",", std::to_string(i % 100 + 1), ",12,9,mm,", date, ",",
                            std::to_string(12.0 - s * 0.01 - i % 7 * 0.001).substr(0, 6), ",op\n"});
            }
        }
    }
    return csv;
}

// One import of 1,000,000 measurements into an empty archive (CSV made beforehand).
void BM_ImportMillionMeasurements(benchmark::State& state) {
    const std::string csv = MillionMeasurements(20, 100);
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path folder = ScratchFolder(Cat({"import", std::to_string(run++)}).c_str());
        const auto archive = OpenArchive((folder / "a.sqlite").string(), OpenMode::CreateIfMissing);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ImportMeasurements(*archive, csv));
        state.PauseTiming();
        // Measured while the archive is still open: SQLite normally deletes the -wal file when the
        // last connection closes, and file_size throws if a file is missing.
        state.counters["bytes_per_million"] = static_cast<double>(
            fs::file_size(folder / "a.sqlite") + fs::file_size(folder / "a.sqlite-wal"));
        fs::remove_all(folder);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportMillionMeasurements)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_RatesOf10000LocationsBy100Surveys(benchmark::State& state) {
    constexpr int kJobs = 20;
    const fs::path folder = ScratchFolder("rates");
    const auto archive = OpenArchive((folder / "a.sqlite").string(), OpenMode::CreateIfMissing);
    ImportMeasurements(*archive, MillionMeasurements(kJobs, 100));
    for (auto _ : state) {
        // One iteration covers all 20 jobs, so the reported time is for 10,000 locations.
        for (int j = 0; j < kJobs; ++j) {
            benchmark::DoNotOptimize(
                FormatRatesCsv(ComputeRatesTable(*archive, Cat({"J", std::to_string(j)}), 10)));
        }
    }
    state.counters["measurements"] = kJobs * kSlots * 100;
    fs::remove_all(folder);
}
BENCHMARK(BM_RatesOf10000LocationsBy100Surveys)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

// Time of decoding a full gauge reply and of writing and reading a full data file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "acquisition/DataFile.h"
#include "acquisition/GaugeReply.h"
#include "acquisition/ReplyAssembler.h"

namespace {

// Five full files of thickness-like readings: the 1005-byte reply.
GaugeMemory FullMemory() {
    GaugeMemory memory;
    for (int file = 0; file < kGaugeFileCount; ++file) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            // Values run from 800 to 1299 and so fit 16 bits. Neighbouring rows differ: in file 0,
            // row 13 gives 800 + 481 = 1281 and row 14 wraps to 800 + 18 = 818.
            memory[file].push_back(static_cast<std::int16_t>(800 + (row * 37 + file * 11) % 500));
        }
    }
    return memory;
}

ReadingFile FullContents() {
    ReadingFile contents;
    // The readings go through the encoder and the decoder, so the file holds what a real reply
    // would give.
    const DecodedReadings decoded =
        DecodeGaugeReply(EncodeGaugeReply(FullMemory()), kUnitsMillimetres, kResolutionHigh);
    WriteDecodedReadings(decoded, contents.readings);
    contents.header = {L"Tank 4 wall", L"2026-12-15", L"Operator", {L"north side", L"", L"", L""}};
    return contents;
}

// The process id keeps parallel runs apart. The write and read benchmarks share this path, and
// each removes the file when it ends.
std::filesystem::path BenchFilePath() {
    return std::filesystem::temp_directory_path() /
           ("velta-acquisition-bench-" + std::to_string(getpid()) + ".txt");
}

void BM_DecodeFullReply(benchmark::State& state) {
    // Encoded once outside the loop, so only decoding is timed.
    const auto reply = EncodeGaugeReply(FullMemory());
    for (auto _ : state) {
        // Keeps the compiler from dropping a result that nothing uses.
        benchmark::DoNotOptimize(DecodeGaugeReply(reply, kUnitsInches, kResolutionHigh));
    }
}
BENCHMARK(BM_DecodeFullReply)->Unit(benchmark::kMicrosecond);

// Assembling byte by byte, as the slowest serial link delivers it, then decoding.
void BM_AssembleAndDecodeFullReply(benchmark::State& state) {
    const auto reply = EncodeGaugeReply(FullMemory());
    for (auto _ : state) {
        // Each pass needs an empty assembler, so its construction is part of the time.
        ReplyAssembler assembler;
        for (std::uint8_t byte : reply) assembler.Feed(&byte, 1);
        benchmark::DoNotOptimize(assembler.Decode(kUnitsInches, kResolutionHigh));
    }
}
BENCHMARK(BM_AssembleAndDecodeFullReply)->Unit(benchmark::kMicrosecond);

// Includes the flush to disk that makes a save safe.
void BM_WriteDataFile(benchmark::State& state) {
    const ReadingFile contents = FullContents();
    const auto path = BenchFilePath();
    for (auto _ : state) {
        if (!WriteDataFile(path, contents).Saved()) state.SkipWithError("save failed");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteDataFile)->Unit(benchmark::kMicrosecond);

// Formats the same contents as BM_WriteDataFile without a path, which lets the cost of the text be
// told from that of the disk.
void BM_FormatDataFile(benchmark::State& state) {
    const ReadingFile contents = FullContents();
    for (auto _ : state) benchmark::DoNotOptimize(FormatDataFile(contents));
}
BENCHMARK(BM_FormatDataFile)->Unit(benchmark::kMicrosecond);

void BM_ReadDataFile(benchmark::State& state) {
    const auto path = BenchFilePath();
    // The file is written before timing starts. After a failed save the loop body does not run, so
    // no time is reported for reading a missing file.
    if (!WriteDataFile(path, FullContents()).Saved()) state.SkipWithError("save failed");
    for (auto _ : state) benchmark::DoNotOptimize(ReadDataFile(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_ReadDataFile)->Unit(benchmark::kMicrosecond);

}  // namespace

// velta-cli show: the statistics a reading sheet shows for a data file, as text.
#include <array>
#include <cstddef>
#include <iostream>
#include <optional>
#include <string>

#include "acquisition/TextEncoding.h"
#include "sheet/BandSummary.h"
#include "sheet/ControlIds.h"
#include "sheet/DefaultBandColours.h"
#include "sheet/MemorySheet.h"
#include "sheet/ReadingStatistics.h"
#include "sheet/VeltaSession.h"
#include "tools/velta-cli/Arguments.h"
#include "tools/velta-cli/Commands.h"
#include "tools/velta-cli/InputFile.h"

namespace {

// Turns the readings of one data file into a list of statistics on standard output. RunShow checks
// the arguments before it reads the file, fills an in-memory sheet with the readings and lets
// ReadingStatistics work on that sheet and a session. The results are picked up from those two
// objects: texts from the sheet, band counts and percentages from the session. RunStatistics
// therefore has to run before PrintStatistics.
constexpr char kUsage[] = "show FILE [--file ALL|FILE01|FILE02|FILE03|FILE04|FILE05]";
constexpr int kAllFiles = 0;

// 0 for "ALL", 1 … 5 for "FILE01" … "FILE05".
std::optional<int> ParseSelection(const std::string& text) {
    if (text == "ALL") {
        return kAllFiles;
    }
    // The length test keeps "FILE010" from passing as file 0, and it also keeps back() from being
    // called on an empty text. "FILE03" gives '3' - '0' = 3; "FILE00" gives 0 and "FILE0x" gives
    // 72, which the range test below turns away.
    const bool fileName = text.size() == 6 && text.starts_with("FILE0");
    const int file = fileName ? text.back() - '0' : 0;
    if (file >= 1 && file <= kGaugeFileCount) {
        return file;
    }
    return std::nullopt;
}

// The order a sheet uses after File Open (all files) and after a change of "Show:" (one file).
void RunStatistics(ReadingStatistics& statistics, int selection) {
    if (selection == kAllFiles) {
        statistics.ShowMaxAll();
        statistics.ShowMinAll();
        statistics.ShowMeanCountAll();
        statistics.SetDefaultLimitsAll();
        // Bands are counted last in both branches, after the default limits have been set.
        statistics.CountBandsAll();
    } else {
        statistics.SetDefaultLimitsFile(selection);
        statistics.ShowMaxFile(selection);
        statistics.ShowMinFile(selection);
        statistics.ShowMeanCountFile(selection);
        statistics.CountBandsFile(selection);
    }
}

// "L3" for ("L", 3). Appending keeps clear of a false -Wrestrict in GCC 12 at -O3 that
// "L" + std::to_string(3) sets off.
std::string Numbered(const char* name, int number) {
    return std::string(name).append(std::to_string(number));
}

void PrintLine(const std::string& name, const std::wstring& value) {
    std::cout << name << ':';
    // An empty value leaves just "Mean:" on the line, with no trailing space.
    if (!value.empty()) {
        std::cout << ' ' << EncodeUtf8(value);
    }
    std::cout << '\n';
}

void PrintBand(const BandSummary& bands, const std::string& name, int band) {
    const auto index = static_cast<std::size_t>(band);
    std::cout << name << ": " << bands.g_nBandCount[index] << ' ' << bands.g_nBandPercent[index]
              << "%\n";
}

void PrintStatistics(const MemorySheet& sheet, const BandSummary& bands) {
    PrintLine("Mean", sheet.LabelText(IDC_MEAN));
    PrintLine("Maximum", sheet.LabelText(IDC_MAXIMUM));
    PrintLine("Minimum", sheet.LabelText(IDC_MINIMUM));
    PrintLine("#Readings", sheet.LabelText(IDC_READING_COUNT));
    PrintLine("#Clear", sheet.LabelText(IDC_CLEAR_COUNT));
    for (std::size_t limit = 0; limit < kLimitEditIds.size(); ++limit) {
        // Limits are numbered from 1 in the output, so the edit at index 0 prints as "L1".
        PrintLine(Numbered("L", static_cast<int>(limit + 1)), sheet.EditText(kLimitEditIds[limit]));
    }
    // Slot 0 holds the over-range readings, so the numbered bands start at 1 and end at kBandCount
    // - 1.
    PrintBand(bands, "Over Range", 0);
    for (int band = 1; band < kBandCount; ++band) {
        PrintBand(bands, Numbered("Band ", band), band);
    }
}

}  // namespace

int RunShow(const CommandArgs& args) {
    const ParsedArguments parsed = ParseArguments(args, {"--file"});
    if (!parsed.error.empty()) {
        return UsageError(parsed.error, kUsage);
    }
    if (parsed.positional.size() != 1) {
        return UsageError("give exactly one data file", kUsage);
    }
    const auto selection = ParseSelection(parsed.Option("--file").value_or("ALL"));
    // This tests whether a selection was recognised, not its value: "ALL" yields an optional that
    // holds 0 and passes.
    if (!selection) {
        return UsageError("--file must be ALL or FILE01 … FILE05", kUsage);
    }
    const auto input = ReadInputFile(parsed.positional.front());
    if (!input) return kExitFailure;
    MemorySheet sheet;
    sheet.Fill(input->readings);
    VeltaSession session;
    ReadingStatistics statistics(sheet, session, DefaultBandColour);
    RunStatistics(statistics, *selection);
    PrintStatistics(sheet, session);
    return kExitOk;
}

/*
 * Fills the gauge's memory files with hundredths of a millimetre, either from a built-in table
 * with repeatable scatter or from the texts of a data file. Reading a data file stops at the first
 * text that is malformed or out of range. What was gathered before it stays in the result, so
 * callers must look at the error first.
 */
#include "tools/gauge-sim/GaugeReadings.h"

#include <QString>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>

#include "acquisition/DataFile.h"
#include "acquisition/TextNumber.h"

namespace {

struct DemoFile {
    std::size_t count;     // readings in the standard set
    std::int16_t nominal;  // hundredths of a millimetre
    std::int16_t spread;   // readings lie within nominal ± spread
};

// Plates and pipe walls of common nominal thicknesses, as a technician would survey them.
constexpr std::array<DemoFile, kGaugeFileCount> kDemoFiles = {{
    {24, 635, 18},   // 6.35 mm plate
    {40, 952, 30},   // 9.52 mm pipe wall, some corrosion
    {12, 1270, 12},  // 12.70 mm flange
    {0, 1500, 20},   // 15.00 mm wall, not surveyed in the standard set
    {65, 480, 25},   // 4.80 mm tank shell
}};

std::vector<std::int16_t> DemoFileReadings(const DemoFile& file, std::size_t count,
                                           std::minstd_rand& random) {
    std::vector<std::int16_t> readings;
    for (std::size_t i = 0; i < count; ++i) {
        // There are 2 × spread + 1 possible values. With nominal 635 and spread 18, random() % 37
        // gives 0 to 36, the offset is -18 to 18, and the reading lies from 617 to 653.
        const auto offset = static_cast<int>(random() % (2U * file.spread + 1)) - file.spread;
        readings.push_back(static_cast<std::int16_t>(file.nominal + offset));
    }
    return readings;
}

// Takes an optional leading minus, digits and at most one point, with at least one digit: "-6.35",
// ".5" and "6." pass, while "-", ".", "+6" and "1e3" do not.
bool IsMillimetreText(const std::wstring& text) {
    std::size_t i = text.starts_with(L'-') ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] == L'.' && !point) {
            point = true;
        } else if (text[i] >= L'0' && text[i] <= L'9') {
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0;
}

std::string Utf8(const std::wstring& text) { return QString::fromStdWString(text).toStdString(); }

}  // namespace

GaugeMemory DemoReadings(bool full) {
    std::minstd_rand random(20261215);  // the same readings on every run
    GaugeMemory memory;
    for (std::size_t f = 0; f < kDemoFiles.size(); ++f) {
        const std::size_t count = full ? kRowsPerFile : kDemoFiles[f].count;
        // One generator runs through the files in order, so changing the count of one file also
        // changes the readings of those after it.
        memory[f] = DemoFileReadings(kDemoFiles[f], count, random);
    }
    return memory;
}

LoadedReadings ReadingsFromDataFile(const std::string& path) {
    LoadedReadings loaded;
    const LoadResult file = ReadDataFile(std::filesystem::path(path));
    if (file.status == LoadStatus::NotADataFile) {
        loaded.error = path + ": " + Utf8(kInvalidDataFileText);
        return loaded;
    }
    if (!file.Usable()) {
        loaded.error = Utf8(file.message);
        return loaded;
    }
    for (std::size_t f = 0; f < file.contents.readings.size(); ++f) {
        for (const std::wstring& text : file.contents.readings[f]) {
            // Ends this memory file alone; the next one is still read.
            if (text.empty() || text == kClearText) break;
            // Rounded because binary fractions can fall short: 0.29 × 100 gives
            // 28.999999999999996, which a bare cast would cut to 28.
            const double hundredths = std::round(TextToDouble(text) * 100);
            // The range is checked on the double, before the cast, because converting a value that
            // does not fit is undefined. 327.67 becomes 32767 and just fits; 327.68 does not.
            if (!IsMillimetreText(text) || hundredths < INT16_MIN || hundredths > INT16_MAX) {
                loaded.error = path + ": FILE0" + std::to_string(f + 1) + " holds \"" + Utf8(text) +
                               "\", which is not a reading from -327.68 to 327.67 mm";
                return loaded;
            }
            loaded.memory[f].push_back(static_cast<std::int16_t>(hundredths));
        }
    }
    return loaded;
}

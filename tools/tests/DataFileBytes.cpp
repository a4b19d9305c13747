/*
 * Builds the expected data file byte for byte, 500 reading lines in five sections and then the
 * header, and reads files back unaltered for comparison.
 */
#include "tools/tests/DataFileBytes.h"

#include <fstream>
#include <sstream>

std::string DataFileBytes(const PlacedReadings& readings, const HeaderLines& header) {
    std::string bytes;
    for (int file = 1; file <= 5; ++file) {
        bytes += "FILE              0" + std::to_string(file) + "\r\n";
        for (int row = 0; row < 100; ++row) {
            // A key outside files 1 to 5 or rows 0 to 99 is never looked up, so its text is
            // silently left out.
            const auto placed = readings.find({file, row});
            bytes += "  " + (placed == readings.end() ? "(CLR)" : placed->second) + "\r\n";
        }
    }
    bytes += "HeaderComments\r\n";
    for (const std::string& line : header) bytes += line + "\r\n";
    return bytes;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

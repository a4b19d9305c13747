/*
 * Converts between the gauge's binary reply and the reading texts of the grid. DecodeGaugeReply
 * walks the readings behind the counts with one running offset, WriteDecodedReadings puts the
 * resulting texts into a table, and EncodeGaugeReply builds the same byte layout from raw values.
 */
#include "acquisition/GaugeReply.h"

#include <numeric>
#include <stdexcept>

#include "acquisition/TextNumber.h"

namespace {

constexpr double kMillimetresPerInch = 25.4;

std::int16_t ReadingAt(std::span<const std::uint8_t> reply, std::size_t offset) {
    // Bytes 0xFF 0x38 give 0xFF38, or 65336, which becomes -200 below, a reading of -2.00 mm.
    const auto raw = static_cast<std::uint16_t>((reply[offset] << 8) | reply[offset + 1]);
    return static_cast<std::int16_t>(raw);  // two's complement: 0x8000 and up are negative
}

}  // namespace

// Any units value other than kUnitsMillimetres gives inches: 2540 is 25.4 mm, so 1 inch, with
// three decimals unless the resolution is low.
std::wstring ReadingText(std::int16_t value, int units, int resolution) {
    const bool low = resolution == kResolutionLow;
    const double millimetres = static_cast<double>(value) / 100;
    if (units == kUnitsMillimetres) return FormatFixed(millimetres, low ? 1 : 2);
    return FormatFixed(millimetres / kMillimetresPerInch, low ? 2 : 3);
}

std::size_t ExpectedReplyLength(const ReplyCounts& counts) {
    const std::size_t readings = std::accumulate(counts.begin(), counts.end(), std::size_t{0});
    return kReplyCountBytes + kBytesPerReading * readings;
}

DecodedReadings DecodeGaugeReply(std::span<const std::uint8_t> reply, int units, int resolution) {
    DecodedReadings decoded;
    if (reply.size() < kReplyCountBytes) return decoded;
    std::size_t offset = kReplyCountBytes;
    for (int file = 0; file < kGaugeFileCount; ++file) {
        auto& texts = decoded.files[file];
        for (int row = 0; row < reply[file]; ++row) {
            // With counts 2, 0, 0, 0, 0 and 8 bytes, the first reading ends at offset 7 and the
            // second would need 9, so one text is returned.
            if (offset + kBytesPerReading > reply.size()) return decoded;
            if (row < kRowsPerFile) {
                texts.push_back(ReadingText(ReadingAt(reply, offset), units, resolution));
            } else {
                ++decoded.dropped[file];
            }
            // Dropped readings advance the offset too, or the next file would start inside this
            // one's data.
            offset += kBytesPerReading;
        }
    }
    return decoded;
}

std::vector<std::uint8_t> EncodeGaugeReply(const GaugeMemory& memory) {
    std::vector<std::uint8_t> reply;
    for (const auto& file : memory) {
        // Checked before the cast to one byte, which would turn 256 into a count of 0.
        if (file.size() > kMaxReadingsPerReplyFile) {
            throw std::invalid_argument("a gauge file holds at most 255 readings in a reply");
        }
        reply.push_back(static_cast<std::uint8_t>(file.size()));
    }
    for (const auto& file : memory) {
        for (std::int16_t value : file) {
            const auto raw = static_cast<std::uint16_t>(value);
            reply.push_back(static_cast<std::uint8_t>(raw >> 8));
            reply.push_back(static_cast<std::uint8_t>(raw & 0xFF));
        }
    }
    return reply;
}

void WriteDecodedReadings(const DecodedReadings& decoded, ReadingGridCells& table) {
    for (int file = 0; file < kGaugeFileCount; ++file) {
        const auto& texts = decoded.files[file];
        for (std::size_t row = 0; row < texts.size() && row < kRowsPerFile; ++row) {
            table[file][row] = texts[row];
        }
    }
}

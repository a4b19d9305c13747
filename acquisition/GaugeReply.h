// The gauge's reply to the request "A": five count bytes (readings in FILE01 … FILE05), then
// every reading as a big-endian signed 16-bit value in hundredths of a millimetre, file after
// file. The reply has no terminator: its length follows from the counts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "acquisition/SharedState.h"

inline constexpr std::size_t kReplyCountBytes = 5;
inline constexpr std::size_t kBytesPerReading = 2;
inline constexpr std::size_t kMaxReadingsPerReplyFile = 255;  // a count is one byte

using ReplyCounts = std::array<std::uint8_t, kGaugeFileCount>;

// Text of one reading: millimetres (units 1) as v/100 with "%.2f" (HIGH, resolution 0) or
// "%.1f" (LOW, 1); inches (units 0) as v/100/25.4 with "%.3f" (HIGH) or "%.2f" (LOW).
std::wstring ReadingText(std::int16_t value, int units, int resolution);

// Bytes of a complete reply with these counts: 5 + 2 × their sum (up to 2555 bytes).
std::size_t ExpectedReplyLength(const ReplyCounts& counts);

// The reading texts that arrived, per gauge file, in row order. A file holds at most
// kRowsPerFile texts: readings past row 100 are consumed from the reply but dropped, and
// counted in `dropped` so the user can be told.
struct DecodedReadings {
    std::array<std::vector<std::wstring>, kGaugeFileCount> files;
    std::array<std::size_t, kGaugeFileCount> dropped{};
};

// Decodes the readings found whole in `reply`. A complete reply gives every reading; a
// shorter one gives those whose two bytes arrived and nothing past them, so no reading is
// ever made up from bytes that are not part of this reply. Fewer than five bytes give none.
DecodedReadings DecodeGaugeReply(std::span<const std::uint8_t> reply, int units, int resolution);

// Raw readings of the five gauge files, in memory order.
using GaugeMemory = std::array<std::vector<std::int16_t>, kGaugeFileCount>;

// The reply a gauge holding `memory` sends. Throws std::invalid_argument when a file holds
// more readings than one count byte can announce.
std::vector<std::uint8_t> EncodeGaugeReply(const GaugeMemory& memory);

// Writes the decoded texts into rows 0 … n−1 of each file of `table`; rows past the texts
// that arrived keep what they held.
void WriteDecodedReadings(const DecodedReadings& decoded, ReadingGridCells& table);

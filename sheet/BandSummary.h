// The band summary: written by the band counts and colour picks of any sheet, read by the chart.
// Indices are band indices: 0 = over range, 1 … 5 = bands 1 … 5. Each value keeps the name it
// has always had.
#pragma once

#include <array>

#include "sheet/Colour.h"

inline constexpr int kBandCount = 6;
inline constexpr int kLimitCount = 5;

struct BandSummary {
    std::array<int, kBandCount> g_nBandCount{};
    std::array<int, kBandCount> g_nBandPercent{};
    std::array<COLORREF, kBandCount> g_clrBand{};
    int g_nBandCountMax = 0;
};

// The band summary shared by all sheets: written by the band counts and colour picks, read by
// the chart. Indices are band indices: 0 = over range, 1 … 5 = bands 1 … 5.
#pragma once

#include <array>
#include <string>

#include "sheet/Colour.h"

inline constexpr int kBandCount = 6;
inline constexpr int kLimitCount = 5;

extern std::array<int, kBandCount> g_nBandCount;
extern std::array<int, kBandCount> g_nBandPercent;
extern std::array<COLORREF, kBandCount> g_clrBand;
extern int g_nBandCountMax;

// Default limits L1 … L5 as last formatted by a default-limit operation, in any sheet.
extern std::array<std::wstring, kLimitCount> g_strLimitText;

// Start-up values (program start, and test isolation).
void ResetBandSummary();

/*
 * Holds band counts, percentages, colours and limit texts as globals and resets them together; a
 * reset colour is 0, which is black.
 */
#include "sheet/BandSummary.h"

std::array<int, kBandCount> g_nBandCount{};
std::array<int, kBandCount> g_nBandPercent{};
std::array<COLORREF, kBandCount> g_clrBand{};
int g_nBandCountMax = 0;
std::array<std::wstring, kLimitCount> g_strLimitText;

void ResetBandSummary() {
    g_nBandCount.fill(0);
    g_nBandPercent.fill(0);
    g_clrBand.fill(0);
    g_nBandCountMax = 0;
    for (auto& text : g_strLimitText) text.clear();
}

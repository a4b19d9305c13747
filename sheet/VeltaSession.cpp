#include "sheet/VeltaSession.h"

#include "acquisition/DataFile.h"

void ColourState::ResetColourFlags() {
    g_bColorOn = 0;
    g_bColorPaintsNext = 1;
    g_bShowPlain = 1;
}

VeltaSession& CommandLineSession() {
    static VeltaSession session;
    return session;
}

ReadingGridCells& ReadingGrid = CommandLineSession().ReadingGrid;
std::array<int, kBandCount>& g_nBandCount = CommandLineSession().g_nBandCount;
std::array<int, kBandCount>& g_nBandPercent = CommandLineSession().g_nBandPercent;

void StoreSharedHeaderTexts(const HeaderTexts& header) {
    StoreSharedHeaderTexts(header, CommandLineSession());
}

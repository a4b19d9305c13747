// What Velta shares across its windows and sheets for one run of the program: the shared state
// (the grid, units, resolution, port, header texts, placement), the band summary the chart
// draws, the default limits last formatted, the colour flags and the colour dialogs' last
// colours. The desktop program makes one and hands it to every window; each value keeps the
// name it has always had and is shared exactly as before.
#pragma once

#include <array>
#include <string>

#include "acquisition/SharedState.h"
#include "sheet/BandSummary.h"
#include "sheet/Colour.h"

// The colouring's flags, shared by all sheets, and the colour dialogs' memory.
struct ColourState {
    int g_bColorOn = 0;          // 1 after "Color" last painted, 0 after it last cleared
    int g_bColorPaintsNext = 1;  // 1: the next "Color" press paints; 0: it clears
    int g_bShowPlain = 1;        // 1: colours were off at the last Show change
    // Last colour confirmed in each band's colour dialog (black until the first confirmation);
    // a sheet uses it only for the bands it picked itself.
    std::array<COLORREF, kBandCount> g_dlgBandColour{};

    // What every new sheet does to the shared flags.
    void ResetColourFlags();
};

struct VeltaSession : SharedState, BandSummary, ColourState {
    // Default limits L1 … L5 as last formatted by a default-limit operation, in any sheet.
    std::array<std::wstring, kLimitCount> g_strLimitText;
};

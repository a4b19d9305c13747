// Colouring a reading sheet's cells by band: the colour in force for each band, painting and
// clearing the cells, the "Color" toggle, the swatches' colour picks, the limit edits' and the
// "Show:" box's effect on what the next "Color" press does.
#pragma once

#include <array>

#include "sheet/BandSummary.h"
#include "sheet/Colour.h"
#include "sheet/ReadingStatistics.h"
#include "sheet/SheetColourControls.h"

// Process-wide, shared by all sheets.
extern int g_bColorOn;          // 1 after "Color" last painted, 0 after it last cleared
extern int g_bColorPaintsNext;  // 1: the next "Color" press paints; 0: it clears
extern int g_bShowPlain;        // 1: colours were off at the last Show change
// Last colour confirmed in each band's colour dialog (black until the first confirmation);
// a sheet uses it only for the bands it picked itself.
extern std::array<COLORREF, kBandCount> g_dlgBandColour;

// What every new sheet does to the shared colour flags.
void ResetColourFlags();
// Program start: flags and the dialogs' colours.
void ResetColourState();

// The colour of a reading cell by the painting rule: "(CLR)" white; otherwise the first band
// whose rule holds, in band order; white when none does (negative readings).
COLORREF PaintColour(const std::wstring& cellText, const LimitValues& limits,
                     const std::array<COLORREF, kBandCount>& bandColours);

class BandColours {
  public:
    explicit BandColours(SheetColourControls& controls);
    BandColours(const BandColours&) = delete;
    BandColours& operator=(const BandColours&) = delete;

    // The sheet's statistics, recording this sheet's band colours with every count.
    ReadingStatistics& Statistics() { return m_statistics; }

    COLORREF GetBandColour(int band) const;
    // File 1 … 5; any other number paints nothing.
    void PaintBandsFile(int file);
    void PaintBandsAll();
    void ClearCellColours();
    void ClearOtherColumns(int file);

    // "Color" pressed: paints the current selection and recounts, or clears every cell.
    void OnColourToggle();
    // A swatch clicked. A cancelled dialog changes nothing.
    void OnColourPick(int band);
    // The limits changed: typed by the user, or new default limits written by the statistics.
    void OnLimitChange();
    // The "Show:" selection changed: statistics for the new selection, painted when colours
    // are on.
    void OnShowChange();

    int Show() const { return m_nShow; }

  private:
    std::array<COLORREF, kBandCount> ColoursInForce() const;
    void PaintColumn(int column, const LimitValues& limits,
                     const std::array<COLORREF, kBandCount>& colours);
    void ShowStatisticsAll();
    void ShowStatisticsFile(int file);

    SheetColourControls& m_controls;
    ReadingStatistics m_statistics;
    int m_nShow = 0;
    std::array<bool, kBandCount> m_bColourPicked{};
    std::array<COLORREF, kBandCount> m_clrDefault;
};

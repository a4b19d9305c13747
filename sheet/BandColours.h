// Colouring a reading sheet's cells by band: the colour in force for each band, painting and
// clearing the cells, the "Color" toggle, the swatches' colour picks, the limit edits' and the
// "Show:" box's effect on what the next "Color" press does.
#pragma once

#include <array>

#include "sheet/BandSummary.h"
#include "sheet/Colour.h"
#include "sheet/ReadingStatistics.h"
#include "sheet/SheetColourControls.h"
#include "sheet/VeltaSession.h"

// The colour of a reading cell by the painting rule: "(CLR)" white; otherwise the first band
// whose rule holds, in band order; white when none does (negative readings).
COLORREF PaintColour(const std::wstring& cellText, const LimitValues& limits,
                     const std::array<COLORREF, kBandCount>& bandColours);

class BandColours {
  public:
    // The colour flags, the dialogs' colours and the band summary are the session's.
    BandColours(SheetColourControls& controls, VeltaSession& session);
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
    VeltaSession& m_session;
    ReadingStatistics m_statistics;
    int m_nShow = 0;
    std::array<bool, kBandCount> m_bColourPicked{};
    std::array<COLORREF, kBandCount> m_clrDefault;
};

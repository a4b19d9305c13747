// A reading sheet's statistics: the mean, maximum, minimum and count labels, the default limits
// and the band counts of one gauge file or of all five, computed from the sheet's cell texts each
// time an operation runs (nothing is cached, so edits to the list are always seen).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "sheet/BandSummary.h"
#include "sheet/Colour.h"
#include "sheet/SheetControls.h"
#include "sheet/VeltaSession.h"

// The colour in force for a band index (0 = over range, 1 … 5), recorded in the session's
// g_clrBand by each band count. The sheet's colour logic supplies its own; the default colours
// otherwise.
using BandColourSource = std::function<COLORREF(int band)>;

// Limit values L1 … L5 as doubles, index 0 = L1.
using LimitValues = std::array<double, kLimitCount>;

// The values of the five limit edits as they stand.
LimitValues ReadLimits(const SheetControls& controls);

// Whether a reading value lies in a band: over range is value ≥ L1, band b (1 … 4) is
// L(b+1) ≤ value < L(b), band 5 is 0 ≤ value < L5. Every band is tested on its own, so with
// limits out of order a value can lie in several bands or in none.
bool InBand(int band, double value, const LimitValues& limits);

class ReadingStatistics {
  public:
    // The band summary and the default limits' texts go to `session`.
    ReadingStatistics(SheetControls& controls, VeltaSession& session,
                      BandColourSource bandColour = {});

    // Decimals of the last row-0 reading text among files 1 … 5: characters after the first
    // ".", or the whole length when there is none; 0 when row 0 holds no reading.
    int GetDecimals() const;
    // False only for the exact text "(CLR)", which marks a position without a reading.
    static bool IsReading(const std::wstring& text);

    // Operations on one gauge file take 1 … 5 and do nothing for any other number.
    void ShowMaxFile(int file);
    void ShowMaxAll();
    void ShowMinFile(int file);
    void ShowMinAll();
    void ShowMeanCountFile(int file);
    void ShowMeanCountAll();
    void SetDefaultLimitsFile(int file);
    void SetDefaultLimitsAll();
    void CountBandsFile(int file);
    void CountBandsAll();

  private:
    // A range of list columns: one gauge file, or all five.
    struct Columns {
        int first;
        int last;
    };

    void ShowMax(Columns columns);
    void ShowMin(Columns columns);
    void ShowMeanCount(Columns columns);
    void SetDefaultLimits(Columns columns);
    void CountBands(Columns columns);
    // Values of the readings in the range, column after column, each in row order.
    std::vector<double> ReadingValues(Columns columns) const;

    SheetControls& controls_;
    VeltaSession& session_;
    BandColourSource bandColour_;
};

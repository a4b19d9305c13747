/*
 * Paints the cells of a reading sheet by band and decides whether the next toggle press paints or
 * clears. A paint reads the limits and the colours in force once, then walks the columns, whose
 * numbers are the file numbers from 1. The flags live in the session: g_bColorPaintsNext steers
 * the next press, and g_bShowPlain gives the value that a limit change puts there. Handlers store
 * new flags and colours before they paint, because painting reads the colours back through
 * GetBandColour.
 */
#include "sheet/BandColours.h"

#include <cstddef>

#include "acquisition/SharedState.h"
#include "acquisition/TextNumber.h"
#include "sheet/DefaultBandColours.h"

namespace {

constexpr int kShowAll = 0;
constexpr wchar_t kShowAllText[] = L"ALL";

bool IsGaugeFile(int file) { return file >= 1 && file <= kGaugeFileCount; }

}  // namespace

COLORREF PaintColour(const std::wstring& cellText, const LimitValues& limits,
                     const std::array<COLORREF, kBandCount>& bandColours) {
    // Tested before the conversion, so that text which is no reading is never matched against a
    // band.
    if (!ReadingStatistics::IsReading(cellText)) return kWhite;
    const double value = TextToDouble(cellText);
    for (int band = 0; band < kBandCount; ++band) {
        if (InBand(band, value, limits)) return bandColours[static_cast<std::size_t>(band)];
    }
    return kWhite;
}

// The callback holds this object's address, which would go stale in a copy. Members are
// initialised in declaration order, so m_bColourPicked and m_clrDefault are not ready while
// m_statistics is built; the callback may run only after construction.
BandColours::BandColours(SheetColourControls& controls, VeltaSession& session)
    : m_controls(controls),
      m_session(session),
      m_statistics(controls, session, [this](int band) { return GetBandColour(band); }),
      m_clrDefault(kDefaultBandColours) {}

// The picked flag belongs to this sheet but the picked colour to the session, so a later pick
// through another sheet on the same session also changes a band already picked here.
COLORREF BandColours::GetBandColour(int band) const {
    if (band < 0 || band >= kBandCount) return kWhite;
    const auto index = static_cast<std::size_t>(band);
    return m_bColourPicked[index] ? m_session.g_dlgBandColour[index] : m_clrDefault[index];
}

std::array<COLORREF, kBandCount> BandColours::ColoursInForce() const {
    std::array<COLORREF, kBandCount> colours{};
    for (int band = 0; band < kBandCount; ++band) {
        colours[static_cast<std::size_t>(band)] = GetBandColour(band);
    }
    return colours;
}

void BandColours::PaintColumn(int column, const LimitValues& limits,
                              const std::array<COLORREF, kBandCount>& colours) {
    for (int row = 0; row < kRowsPerFile; ++row) {
        m_controls.SetCellColour(row, column,
                                 PaintColour(m_controls.CellText(row, column), limits, colours));
        m_controls.UpdateRow(row);
    }
}

void BandColours::PaintBandsFile(int file) {
    // Returns before BeginPaint, so that every begin keeps its matching end.
    if (!IsGaugeFile(file)) return;
    const LimitValues limits = ReadLimits(m_controls);
    m_controls.BeginPaint();
    PaintColumn(file, limits, ColoursInForce());
    m_controls.EndPaint();
}

void BandColours::PaintBandsAll() {
    const LimitValues limits = ReadLimits(m_controls);
    m_controls.BeginPaint();
    const auto colours = ColoursInForce();
    for (int file = 1; file <= kGaugeFileCount; ++file) PaintColumn(file, limits, colours);
    m_controls.EndPaint();
}

void BandColours::ClearCellColours() {
    m_controls.BeginPaint();
    for (int file = 1; file <= kGaugeFileCount; ++file) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            m_controls.SetCellColour(row, file, kWhite);
            m_controls.UpdateRow(row);
        }
    }
    m_controls.EndPaint();
}

// Runs inside handlers that repaint the whole sheet afterwards, hence no paint bracket.
void BandColours::ClearOtherColumns(int file) {
    // A number that is no gauge file matches no column and would turn them all white; the handlers
    // here check IsGaugeFile first.
    for (int row = 0; row < kRowsPerFile; ++row) {
        for (int other = 1; other <= kGaugeFileCount; ++other) {
            if (other != file) m_controls.SetCellColour(row, other, kWhite);
        }
    }
}

void BandColours::OnColourToggle() {
    // Zero means that this press clears. The flag is then set to 1, so that the press after it
    // paints again, unless a pick, a limit change or a new selection resets it in between.
    if (m_session.g_bColorPaintsNext == 0) {
        m_session.g_bColorOn = 0;
        ClearCellColours();
        m_session.g_bColorPaintsNext = 1;
        return;
    }
    m_session.g_bColorOn = 1;
    m_session.g_bColorPaintsNext = 0;
    if (m_nShow == kShowAll) {
        PaintBandsAll();
        m_statistics.CountBandsAll();
    } else if (IsGaugeFile(m_nShow)) {
        // Clearing and painting touch different columns, so their order does not matter;
        // OnShowChange does them the other way round.
        ClearOtherColumns(m_nShow);
        PaintBandsFile(m_nShow);
        m_statistics.CountBandsFile(m_nShow);
    }
    m_controls.InvalidateSheet();
}

void BandColours::OnColourPick(int band) {
    if (band < 0 || band >= kBandCount) return;
    const auto index = static_cast<std::size_t>(band);
    const std::optional<COLORREF> chosen =
        m_controls.ChooseBandColour(band, m_session.g_dlgBandColour[index]);
    if (!chosen) return;
    // The colour and its flag must both be stored before the painting below, or GetBandColour
    // would still return the old colour. The summary's colour is written directly, as a pick
    // starts no recount.
    m_session.g_dlgBandColour[index] = *chosen;
    m_session.g_bColorPaintsNext = 0;
    m_bColourPicked[index] = true;
    m_controls.SetSwatchColour(band, *chosen);
    m_session.g_clrBand[index] = *chosen;
    if (m_controls.ShowText() == kShowAllText) {
        PaintBandsAll();
    } else {
        PaintBandsFile(m_controls.ShowSelection());
    }
    m_controls.InvalidateSheet();
}

void BandColours::OnLimitChange() {
    m_session.g_bColorPaintsNext = m_session.g_bShowPlain == 1 ? 1 : 0;
}

void BandColours::ShowStatisticsAll() {
    m_statistics.SetDefaultLimitsAll();
    m_statistics.ShowMaxAll();
    m_statistics.ShowMinAll();
    m_statistics.ShowMeanCountAll();
    m_statistics.CountBandsAll();
}

void BandColours::ShowStatisticsFile(int file) {
    m_statistics.SetDefaultLimitsFile(file);
    m_statistics.ShowMaxFile(file);
    m_statistics.ShowMinFile(file);
    m_statistics.ShowMeanCountFile(file);
    m_statistics.CountBandsFile(file);
}

// New default limits come with the new selection, so the next "Color" press flips the colouring
// as it stands, whatever a pick or a typed limit had decided.
void BandColours::OnShowChange() {
    m_nShow = m_controls.ShowSelection();
    const bool colouring = m_session.g_bColorOn == 1;
    // Set before OnLimitChange, which derives the next press from it: with colouring on,
    // g_bShowPlain becomes 0 and the next press clears; with colouring off, it becomes 1 and the
    // next press paints.
    m_session.g_bShowPlain = colouring ? 0 : 1;
    if (m_nShow == kShowAll || IsGaugeFile(m_nShow)) OnLimitChange();
    if (m_nShow == kShowAll) {
        // Comes before painting, which reads the limits from the controls and has to find the new
        // defaults there.
        ShowStatisticsAll();
        if (colouring) PaintBandsAll();
    } else if (IsGaugeFile(m_nShow)) {
        ShowStatisticsFile(m_nShow);
        if (colouring) {
            PaintBandsFile(m_nShow);
            ClearOtherColumns(m_nShow);
        }
    } else {
        return;
    }
    m_controls.InvalidateSheet();
}

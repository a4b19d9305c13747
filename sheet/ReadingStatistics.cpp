/*
 * Computes label statistics, default limits and band counts from the cell texts of one gauge file
 * or of all five. Each public operation picks a column range, and ReadingValues turns the cells in
 * it into numbers, leaving out "(CLR)". The results go to labels, to the limit edits or into the
 * session. CountBands takes its limits from the edits, so those must be filled, by
 * SetDefaultLimits or by hand, before a count means anything.
 */
#include "sheet/ReadingStatistics.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include "acquisition/TextNumber.h"
#include "sheet/ControlIds.h"
#include "sheet/DefaultBandColours.h"

namespace {

constexpr int kFirstFile = 1;
constexpr int kLastFile = kGaugeFileCount;

struct ReadingSummary {
    int count = 0;
    double sum = 0.0;
    // The extremes stay empty until a first value arrives, so each caller chooses what a range
    // without readings shows.
    std::optional<double> smallest;
    std::optional<double> largest;
};

ReadingSummary Summarise(const std::vector<double>& values) {
    ReadingSummary summary;
    for (double value : values) {
        ++summary.count;
        summary.sum += value;
        if (!summary.smallest || value < *summary.smallest) summary.smallest = value;
        if (!summary.largest || value > *summary.largest) summary.largest = value;
    }
    return summary;
}

// Gauge file numbers double as list column numbers, so this check also keeps column 0, which holds
// no reading, out of a range.
bool IsFile(int file) { return file >= kFirstFile && file <= kLastFile; }

// Readings are shown with 1, 2 or 3 decimals; any other count has no format.
bool HasFormat(int decimals) { return decimals >= 1 && decimals <= 3; }

// A decimals count without a format gives an empty text, which blanks the label instead of leaving
// an old figure there.
std::wstring FormatStatistic(double value, int decimals) {
    return HasFormat(decimals) ? FormatFixed(value, decimals) : std::wstring();
}

}  // namespace

LimitValues ReadLimits(const SheetControls& controls) {
    LimitValues limits{};
    for (std::size_t i = 0; i < limits.size(); ++i) {
        limits[i] = TextToDouble(controls.EditText(kLimitEditIds[i]));
    }
    return limits;
}

// With limits 5, 4, 3, 2, 1 the value 4 lies in band 1, because the lower bound belongs to the
// band and the upper one does not. A value of −0.5 lies in no band there, since the lowest band
// starts at 0.
bool InBand(int band, double value, const LimitValues& limits) {
    // Checked before the cast, which would turn a negative band into a huge index.
    if (band < 0 || band >= kBandCount) return false;
    const auto index = static_cast<std::size_t>(band);
    const double lower = band < kLimitCount ? limits[index] : 0.0;
    // Band 0 has no upper bound, and testing it first keeps index − 1 from wrapping below zero.
    const bool belowUpper = band == 0 || value < limits[index - 1];
    return value >= lower && belowUpper;
}

ReadingStatistics::ReadingStatistics(SheetControls& controls, VeltaSession& session,
                                     BandColourSource bandColour)
    : controls_(controls), session_(session), bandColour_(std::move(bandColour)) {
    // Calling an empty std::function throws, so CountBands relies on a source being in place from
    // here on.
    if (!bandColour_) bandColour_ = DefaultBandColour;
}

// Row 0 of all five files is searched even when the operation covers a single file, so that file's
// figures can take their format from another one.
int ReadingStatistics::GetDecimals() const {
    std::wstring last;
    for (int column = kFirstFile; column <= kLastFile; ++column) {
        std::wstring text = controls_.CellText(0, column);
        // Later columns overwrite earlier ones: with readings in files 1 and 4, the text of file 4
        // decides.
        if (IsReading(text)) last = std::move(text);
    }
    const auto point = last.find(L'.');
    // Using −1 for a missing point lets one formula serve both cases: "-1.25" has 5 characters and
    // its point at 2, giving 5 − 2 − 1 = 2, while an empty text gives 0 + 1 − 1 = 0.
    const int position = point == std::wstring::npos ? -1 : static_cast<int>(point);
    return static_cast<int>(last.size()) - position - 1;
}

bool ReadingStatistics::IsReading(const std::wstring& text) { return text != kClearText; }

void ReadingStatistics::ShowMaxFile(int file) {
    if (IsFile(file)) ShowMax({file, file});
}
void ReadingStatistics::ShowMaxAll() { ShowMax({kFirstFile, kLastFile}); }
void ReadingStatistics::ShowMinFile(int file) {
    if (IsFile(file)) ShowMin({file, file});
}
void ReadingStatistics::ShowMinAll() { ShowMin({kFirstFile, kLastFile}); }
void ReadingStatistics::ShowMeanCountFile(int file) {
    if (IsFile(file)) ShowMeanCount({file, file});
}
void ReadingStatistics::ShowMeanCountAll() { ShowMeanCount({kFirstFile, kLastFile}); }
void ReadingStatistics::SetDefaultLimitsFile(int file) {
    if (IsFile(file)) SetDefaultLimits({file, file});
}
void ReadingStatistics::SetDefaultLimitsAll() { SetDefaultLimits({kFirstFile, kLastFile}); }
void ReadingStatistics::CountBandsFile(int file) {
    if (IsFile(file)) CountBands({file, file});
}
void ReadingStatistics::CountBandsAll() { CountBands({kFirstFile, kLastFile}); }

std::vector<double> ReadingStatistics::ReadingValues(Columns columns) const {
    std::vector<double> values;
    // Room for the fullest case, a reading in each cell: 100 values for one file, 500 for all
    // five.
    values.reserve(static_cast<std::size_t>(kRowsPerFile * (columns.last - columns.first + 1)));
    for (int column = columns.first; column <= columns.last; ++column) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            const std::wstring text = controls_.CellText(row, column);
            if (IsReading(text)) values.push_back(TextToDouble(text));
        }
    }
    return values;
}

// "(CLR)" cells take no part: a column of negative readings keeps its negative maximum, and a
// column without readings shows 0.
void ReadingStatistics::ShowMax(Columns columns) {
    const int decimals = GetDecimals();
    const ReadingSummary summary = Summarise(ReadingValues(columns));
    controls_.SetLabelText(IDC_MAXIMUM, FormatStatistic(summary.largest.value_or(0.0), decimals));
}

void ReadingStatistics::ShowMin(Columns columns) {
    const int decimals = GetDecimals();
    const ReadingSummary summary = Summarise(ReadingValues(columns));
    controls_.SetLabelText(IDC_MINIMUM, FormatStatistic(summary.smallest.value_or(0.0), decimals));
}

void ReadingStatistics::ShowMeanCount(Columns columns) {
    const int decimals = GetDecimals();
    const ReadingSummary summary = Summarise(ReadingValues(columns));
    // Without readings the sum is 0 as well, so this test also keeps the division away from a zero
    // count.
    const double mean = summary.sum == 0.0 ? 0.0 : summary.sum / summary.count;
    const int cells = kRowsPerFile * (columns.last - columns.first + 1);
    controls_.SetLabelText(IDC_READING_COUNT, std::to_wstring(summary.count));
    controls_.SetLabelText(IDC_MEAN, FormatStatistic(mean, decimals));
    // Cells that are not readings are the remainder: 97 readings in one file of 100 rows leave 3.
    controls_.SetLabelText(IDC_CLEAR_COUNT, std::to_wstring(cells - summary.count));
}

// Five equal slices of the reading range, shifted down by half a slice, so the smallest reading
// falls in band 5 and the largest is over range. Texts that cannot be formatted keep the limit
// texts of the last computation, in any sheet.
void ReadingStatistics::SetDefaultLimits(Columns columns) {
    const int decimals = GetDecimals();
    const ReadingSummary summary = Summarise(ReadingValues(columns));
    const double max = summary.largest.value_or(0.0);
    // Without readings both ends are 0, so the step and all five limits become 0.
    const double min = summary.smallest.value_or(max);
    // Readings from 0 to 10 give a step of 2 and the limits 9, 7, 5, 3, 1 for L1 … L5. The reading
    // 0 then lies below L5, and 10 lies above L1.
    const double step = (max - min) / 5;
    LimitValues limits{};
    limits[4] = min + step * 0.5;
    limits[3] = limits[4] + step;
    limits[2] = limits[3] + step;
    limits[1] = limits[2] + step;
    limits[0] = max - step * 0.5;
    if (HasFormat(decimals)) {
        for (std::size_t i = 0; i < limits.size(); ++i) {
            session_.g_strLimitText[i] = FormatFixed(limits[i], decimals);
        }
    }
    // Each write raises that edit's change notification, so a listener runs five times and, until
    // the last write, can see new limits next to old ones.
    for (std::size_t i = 0; i < limits.size(); ++i) {
        controls_.SetEditText(kLimitEditIds[i], session_.g_strLimitText[i]);
    }
}

// Reads the limits back from the edits, so the bands in force are the texts the user sees.
void ReadingStatistics::CountBands(Columns columns) {
    session_.g_nBandCount.fill(0);
    const LimitValues limits = ReadLimits(controls_);
    for (double value : ReadingValues(columns)) {
        // The loop does not stop at the first match, because with limits out of order a value
        // counts in each band that accepts it.
        for (int band = 0; band < kBandCount; ++band) {
            if (InBand(band, value, limits))
                ++session_.g_nBandCount[static_cast<std::size_t>(band)];
        }
    }
    // This is the sum of the band counts, not the number of readings: a value in no band is left
    // out, and one in two bands counts twice.
    const int total =
        std::accumulate(session_.g_nBandCount.begin(), session_.g_nBandCount.end(), 0);
    // Truncated shares need not add up to 100: three bands with one reading each get 33, together
    // 99.
    for (std::size_t band = 0; band < session_.g_nBandCount.size(); ++band) {
        // Integer arithmetic: the share is exact before it is truncated.
        session_.g_nBandPercent[band] = total == 0 ? 0 : 100 * session_.g_nBandCount[band] / total;
        session_.g_clrBand[band] = bandColour_(static_cast<int>(band));
    }
    session_.g_nBandCountMax =
        *std::max_element(session_.g_nBandCount.begin(), session_.g_nBandCount.end());
}

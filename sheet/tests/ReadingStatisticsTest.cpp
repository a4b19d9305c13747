/*
 * Checks the statistics of a sheet: maximum, minimum, mean and counts in the labels, default
 * limits in the edits, and band counts, percentages and colours in the session. Readings are
 * texts, so the number of decimals is taken from them and applied to the results. Limits pass from
 * the range of the readings through the session's texts into the edits, and counting reads them
 * back from there, so it has to come after the limits are set. The methods come in pairs, one for
 * a single file and one for all files.
 */
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "sheet/BandSummary.h"
#include "sheet/ControlIds.h"
#include "sheet/DefaultBandColours.h"
#include "sheet/MemorySheet.h"
#include "sheet/ReadingStatistics.h"
#include "sheet/VeltaSession.h"

namespace {

using Texts = std::array<std::wstring, kLimitCount>;

// Reading texts of one list column, from row 0 down; the rows below stay "(CLR)".
struct ColumnTexts {
    // Gauge file number, 1 to 5, since file n lies in column n.
    int column;
    std::vector<std::wstring> texts;
};

constexpr int kAll = 0;  // stands for "ALL" where a test takes a gauge file

// Cells without a new text keep the old one, which is why tests that loop over cases build a new
// sheet for each.
void FillColumns(MemorySheet& sheet, const std::vector<ColumnTexts>& columns) {
    for (const auto& [column, texts] : columns) {
        for (std::size_t row = 0; row < texts.size(); ++row) {
            sheet.SetCellText(static_cast<int>(row), column, texts[row]);
        }
    }
}

void SetLimitEdits(MemorySheet& sheet, const Texts& limits) {
    for (std::size_t i = 0; i < limits.size(); ++i) sheet.SetEditText(kLimitEditIds[i], limits[i]);
}

Texts LimitEdits(const MemorySheet& sheet) {
    Texts texts;
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = sheet.EditText(kLimitEditIds[i]);
    return texts;
}

class ReadingStatisticsTest : public ::testing::Test {
  protected:
    VeltaSession session_;
    MemorySheet sheet_;
    // Declared after the sheet and the session because members are constructed in declaration
    // order and it is handed both.
    ReadingStatistics statistics_{sheet_, session_};
};

// --- The sheet as the command line prints it, for the three orders the callers use ----------

std::wstring PrintedSummary(const MemorySheet& sheet, const BandSummary& summary) {
    std::wostringstream out;
    // An empty value ends the line at the colon, without a trailing space.
    const auto line = [&](const std::wstring& name, const std::wstring& value) {
        out << name << (value.empty() ? L"" : L" " + value) << L"\n";
    };
    line(L"Mean:", sheet.LabelText(IDC_MEAN));
    line(L"Maximum:", sheet.LabelText(IDC_MAXIMUM));
    line(L"Minimum:", sheet.LabelText(IDC_MINIMUM));
    line(L"#Readings:", sheet.LabelText(IDC_READING_COUNT));
    line(L"#Clear:", sheet.LabelText(IDC_CLEAR_COUNT));
    for (std::size_t i = 0; i < kLimitEditIds.size(); ++i) {
        line(L"L" + std::to_wstring(i + 1) + L":", sheet.EditText(kLimitEditIds[i]));
    }
    // The band figures come from the summary and not from the sheet; the tests pass the session
    // for it.
    for (std::size_t band = 0; band < kBandCount; ++band) {
        const std::wstring name =
            band == 0 ? L"Over Range:" : L"Band " + std::to_wstring(band) + L":";
        line(name, std::to_wstring(summary.g_nBandCount[band]) + L" " +
                       std::to_wstring(summary.g_nBandPercent[band]) + L"%");
    }
    return out.str();
}

// Text for the readings 12.3, 15.0 and 9.8. The mean is 37.1 / 3 = 12.37, shown as 12.4. A fifth
// of the range 5.2 is 1.04; L5 lies half of that above the minimum, at 10.32, and the others
// follow at 11.36, 12.40, 13.44 and 14.48. So 15.0 is over range, 12.3 lies in band 3 and 9.8,
// below L5, in band 5. One of three is 33%, truncated.
std::wstring ExpectedSummary(int clearCount) {
    return L"Mean: 12.4\nMaximum: 15.0\nMinimum: 9.8\n#Readings: 3\n#Clear: " +
           std::to_wstring(clearCount) +
           L"\nL1: 14.5\nL2: 13.4\nL3: 12.4\nL4: 11.4\nL5: 10.3\n"
           L"Over Range: 1 33%\nBand 1: 0 0%\nBand 2: 0 0%\nBand 3: 1 33%\nBand 4: 0 0%\n"
           L"Band 5: 1 33%\n";
}

struct CallOrderCase {
    const char* name;
    std::function<void(ReadingStatistics&)> run;
    // Clear cells in the files covered: 5 × 100 - 3 = 497 for ALL, 100 - 3 = 97 for one file.
    int clearCount;
};

// The download order sets the limits before maximum and minimum are shown, so the limits have to
// find the range for themselves. Counting the bands comes last in each order, because it needs the
// limits in the edits.
TEST_F(ReadingStatisticsTest, ThreeReadingsInFile01GiveTheSameSummaryInEveryCallOrder) {
    const std::vector<CallOrderCase> cases = {
        {"file open, ALL",
         [](ReadingStatistics& s) {
             s.ShowMaxAll();
             s.ShowMinAll();
             s.ShowMeanCountAll();
             s.SetDefaultLimitsAll();
             s.CountBandsAll();
         },
         497},
        {"download, ALL",
         [](ReadingStatistics& s) {
             s.SetDefaultLimitsAll();
             s.ShowMeanCountAll();
             s.ShowMaxAll();
             s.ShowMinAll();
             s.CountBandsAll();
         },
         497},
        {"show change, FILE01",
         [](ReadingStatistics& s) {
             s.SetDefaultLimitsFile(1);
             s.ShowMaxFile(1);
             s.ShowMinFile(1);
             s.ShowMeanCountFile(1);
             s.CountBandsFile(1);
         },
         97},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, limit texts and counts left by the case before could satisfy the checks
        // below.
        session_ = VeltaSession();
        MemorySheet sheet;
        FillColumns(sheet, {{1, {L"12.3", L"15.0", L"9.8"}}});
        ReadingStatistics statistics(sheet, session_);
        c.run(statistics);
        EXPECT_EQ(PrintedSummary(sheet, session_), ExpectedSummary(c.clearCount));
        EXPECT_EQ(session_.g_strLimitText, (Texts{L"14.5", L"13.4", L"12.4", L"11.4", L"10.3"}));
        // The largest count of a single band: three bands hold one reading each.
        EXPECT_EQ(session_.g_nBandCountMax, 1);
        EXPECT_EQ(session_.g_clrBand, kDefaultBandColours);
    }
}

// --- Decimals and the reading test ---------------------------------------------------------

struct DecimalsCase {
    std::vector<ColumnTexts> columns;
    int decimals;
};

// The files are taken in order and the last one with a reading in row 0 decides, so 1.5 in file 1
// and 2.25 in file 3 give 2. What counts is the number of characters after the first point, digits
// or not: a.b.c gives 3 for "b.c".
TEST_F(ReadingStatisticsTest, DecimalsComeFromTheLastRowZeroReading) {
    const std::vector<DecimalsCase> cases = {
        {{{1, {L"12.34"}}}, 2},
        {{{1, {L"12"}}}, 2},  // no point: the whole length
        {{{1, {L"12."}}}, 0},
        {{{1, {L"1.2345"}}}, 4},
        {{}, 0},  // row 0 clear everywhere
        {{{1, {L"1.5"}}, {3, {L"2.25"}}}, 2},
        {{{2, {L"1.125"}}, {5, {L"(CLR)", L"3.5"}}}, 3},  // a clear row 0 does not count
        {{{4, {L""}}}, 0},
        {{{1, {L"a.b.c"}}}, 3},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        MemorySheet sheet;
        FillColumns(sheet, cases[i].columns);
        EXPECT_EQ(ReadingStatistics(sheet, session_).GetDecimals(), cases[i].decimals)
            << "case " << i;
    }
}

// A space, another case or a missing bracket is enough to make a text a reading, and so is an
// empty text. Such texts are counted, with the value 0 if they hold no number, and so can pull
// down mean and minimum.
TEST(IsReadingTest, OnlyTheExactClearTextIsNoReading) {
    EXPECT_FALSE(ReadingStatistics::IsReading(L"(CLR)"));
    for (const wchar_t* text : {L"", L"(clr)", L" (CLR)", L"(CLR) ", L"(CLR", L"12.3", L"abc"}) {
        EXPECT_TRUE(ReadingStatistics::IsReading(text)) << testing::PrintToString(text);
    }
}

// --- Mean, maximum, minimum and counts -----------------------------------------------------

struct LabelCase {
    const char* name;
    std::vector<ColumnTexts> columns;
    int file;  // kAll for "ALL"
    std::wstring mean, maximum, minimum, readings, clear;
};

// The decimals found in row 0 shape the value labels: 12 gives two, so the mean of 12 and 15 reads
// 13.50. With no reading in the sheet, or with four decimals, the value labels are blank while the
// counts are still shown. An empty file beside a filled one takes its decimals from the other and
// shows 0.0. The negative readings would expose a maximum that starts from 0, and the gaps a (CLR)
// taken as 0.
TEST_F(ReadingStatisticsTest, LabelsShowTheReadingsOfTheChosenFiles) {
    const std::vector<LabelCase> cases = {
        {"readings only in FILE02",
         {{2, {L"8.0", L"3.0", L"5.5"}}},
         kAll,
         L"5.5",
         L"8.0",
         L"3.0",
         L"3",
         L"497"},
        {"negative readings and a gap",
         {{2, {L"-1.50", L"(CLR)", L"-0.50"}}},
         2,
         L"-1.00",
         L"-0.50",
         L"-1.50",
         L"2",
         L"98"},
        {"negative readings, ALL",
         {{2, {L"-1.50", L"(CLR)", L"-0.50"}}},
         kAll,
         L"-1.00",
         L"-0.50",
         L"-1.50",
         L"2",
         L"498"},
        {"smallest reading after a gap",
         {{1, {L"10.0", L"(CLR)", L"2.0"}}},
         1,
         L"6.0",
         L"10.0",
         L"2.0",
         L"2",
         L"98"},
        {"no decimal point", {{1, {L"12", L"15"}}}, 1, L"13.50", L"15.00", L"12.00", L"2", L"98"},
        {"all equal", {{1, {L"5.0", L"5.0", L"5.0"}}}, kAll, L"5.0", L"5.0", L"5.0", L"3", L"497"},
        {"four decimals", {{1, {L"1.2345", L"2.5"}}}, 1, L"", L"", L"", L"2", L"98"},
        {"no reading anywhere, ALL", {}, kAll, L"", L"", L"", L"0", L"500"},
        {"no reading anywhere, FILE04", {}, 4, L"", L"", L"", L"0", L"100"},
        {"empty FILE03 beside FILE01", {{1, {L"12.3"}}}, 3, L"0.0", L"0.0", L"0.0", L"0", L"100"},
        {"sum of zero", {{1, {L"1.0", L"-1.0"}}}, 1, L"0.0", L"1.0", L"-1.0", L"2", L"98"},
        {"texts that are no numbers",
         {{1, {L"2.0", L"abc", L""}}},
         1,
         L"0.7",
         L"2.0",
         L"0.0",
         L"3",
         L"97"},
        {"readings in every file",
         {{1, {L"1.0"}}, {3, {L"4.0", L"7.0"}}, {5, {L"0.5"}}},
         kAll,
         L"3.1",
         L"7.0",
         L"0.5",
         L"4",
         L"496"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemorySheet sheet;
        FillColumns(sheet, c.columns);
        ReadingStatistics statistics(sheet, session_);
        if (c.file == kAll) {
            statistics.ShowMaxAll();
            statistics.ShowMinAll();
            statistics.ShowMeanCountAll();
        } else {
            statistics.ShowMaxFile(c.file);
            statistics.ShowMinFile(c.file);
            statistics.ShowMeanCountFile(c.file);
        }
        // For 2.0, abc and an empty text the sum of 2.0 is divided by three readings, not one,
        // which gives 0.7. For 1.0, 4.0, 7.0 and 0.5 it is 12.5 / 4 = 3.125, shown as 3.1.
        EXPECT_EQ(sheet.LabelText(IDC_MEAN), c.mean);
        EXPECT_EQ(sheet.LabelText(IDC_MAXIMUM), c.maximum);
        EXPECT_EQ(sheet.LabelText(IDC_MINIMUM), c.minimum);
        EXPECT_EQ(sheet.LabelText(IDC_READING_COUNT), c.readings);
        EXPECT_EQ(sheet.LabelText(IDC_CLEAR_COUNT), c.clear);
    }
}

// --- Default limits ------------------------------------------------------------------------

struct LimitCase {
    const char* name;
    std::vector<ColumnTexts> columns;
    int file;  // kAll for "ALL"
    Texts limits;
};

// L5 lies a tenth of the range above the minimum, and each further limit a fifth of the range
// higher. From 2.0 to 10.0 that is 2.8 and then steps of 1.6: 4.4, 6.0, 7.6 and 9.2. If all
// readings are equal the range is 0 and the limits coincide.
TEST_F(ReadingStatisticsTest, DefaultLimitsSliceTheReadingRange) {
    // A set that no case computes. The edits of a new sheet are empty, so finding these texts
    // there shows that they were copied from the session.
    const Texts previous = {L"9.9", L"8.8", L"7.7", L"6.6", L"5.5"};
    const std::vector<LimitCase> cases = {
        {"readings only in FILE02, ALL",
         {{2, {L"8.0", L"3.0", L"5.5"}}},
         kAll,
         {L"7.5", L"6.5", L"5.5", L"4.5", L"3.5"}},
        {"smallest reading after a gap",
         {{1, {L"10.0", L"(CLR)", L"2.0"}}},
         1,
         {L"9.2", L"7.6", L"6.0", L"4.4", L"2.8"}},
        {"negative readings and a gap",
         {{2, {L"-1.50", L"(CLR)", L"-0.50"}}},
         2,
         {L"-0.60", L"-0.80", L"-1.00", L"-1.20", L"-1.40"}},
        {"all equal",
         {{1, {L"5.0", L"5.0"}}, {2, {L"5.0"}}},
         kAll,
         {L"5.0", L"5.0", L"5.0", L"5.0", L"5.0"}},
        {"empty FILE03 beside FILE01",
         {{1, {L"12.3"}}},
         3,
         {L"0.0", L"0.0", L"0.0", L"0.0", L"0.0"}},
        // Each limit builds on the one below it; formulas straight from min and max would give
        // other roundings (0.4 for L1 and L2 here, 1.6 for L3 below).
        {"rounding of the running sum",
         {{1, {L"0.0", L"0.5"}}},
         1,
         {L"0.5", L"0.3", L"0.2", L"0.2", L"0.1"}},
        {"rounding of the running sum, wider",
         {{4, {L"3.1", L"0.0"}}},
         kAll,
         {L"2.8", L"2.2", L"1.5", L"0.9", L"0.3"}},
        {"four decimals keep the previous texts", {{1, {L"1.2345", L"2.5"}}}, kAll, previous},
        {"no reading keeps the previous texts", {}, kAll, previous},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session_.g_strLimitText = previous;
        MemorySheet sheet;
        FillColumns(sheet, c.columns);
        ReadingStatistics statistics(sheet, session_);
        if (c.file == kAll) {
            statistics.SetDefaultLimitsAll();
        } else {
            statistics.SetDefaultLimitsFile(c.file);
        }
        EXPECT_EQ(LimitEdits(sheet), c.limits);
        EXPECT_EQ(session_.g_strLimitText, c.limits);
    }
}

// A clear cell taken as 0 would give a minimum of 0.0. The second pass shows that nothing the
// first one left in sheet or session changes the result; L5 is again 3.0 plus a tenth of the range
// of 5.0.
TEST_F(ReadingStatisticsTest, RepeatedAllNeverTakesClearCellsAsTheMinimum) {
    FillColumns(sheet_, {{2, {L"8.0", L"3.0", L"5.5"}}});
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        statistics_.SetDefaultLimitsAll();
        statistics_.ShowMinAll();
        EXPECT_EQ(sheet_.LabelText(IDC_MINIMUM), L"3.0");
        EXPECT_EQ(sheet_.EditText(IDC_LIMIT5), L"3.5");
    }
}

// --- Write order ---------------------------------------------------------------------------

class RecordingSheet : public MemorySheet {
  public:
    // Notes the id and then lets the base class store the text, so the sheet works as before and
    // just gains a record of the order.
    void SetLabelText(int controlId, const std::wstring& text) override {
        labelWrites.push_back(controlId);
        MemorySheet::SetLabelText(controlId, text);
    }
    std::vector<int> labelWrites;
};

// The reading count is written before the mean and the clear count after it. The limit edits are
// filled from L1 down to L5, although the values are worked out from L5 upwards.
TEST_F(ReadingStatisticsTest, LabelsAndEditsAreWrittenInTheSheetsOrder) {
    RecordingSheet sheet;
    FillColumns(sheet, {{1, {L"12.3", L"15.0", L"9.8"}}});
    std::vector<int> editWrites;
    std::vector<Texts> limitTextsSeen;
    // Runs during each edit write, so it catches the session's limit texts as they are while the
    // later edits are still unfilled.
    sheet.SetEditChangeListener([&](int id) {
        editWrites.push_back(id);
        limitTextsSeen.push_back(session_.g_strLimitText);
    });
    ReadingStatistics statistics(sheet, session_);

    statistics.ShowMeanCountFile(1);
    EXPECT_EQ(sheet.labelWrites, (std::vector<int>{IDC_READING_COUNT, IDC_MEAN, IDC_CLEAR_COUNT}));

    statistics.SetDefaultLimitsAll();
    EXPECT_EQ(editWrites,
              (std::vector<int>{IDC_LIMIT1, IDC_LIMIT2, IDC_LIMIT3, IDC_LIMIT4, IDC_LIMIT5}));
    // The shared limit texts are complete before the first edit reports its change.
    const Texts limits = {L"14.5", L"13.4", L"12.4", L"11.4", L"10.3"};
    // front() on an empty vector is undefined, so the test stops here if no edit was written.
    ASSERT_FALSE(limitTextsSeen.empty());
    EXPECT_EQ(limitTextsSeen.front(), limits);
}

// --- Band counts ---------------------------------------------------------------------------

const Texts kDescendingLimits = {L"10.0", L"8.0", L"6.0", L"4.0", L"2.0"};

struct BandCase {
    const wchar_t* reading;
    Texts limits;
    // Index 0 is over range, 1 to 5 are the bands. For a single reading the sum can be 0, when it
    // is negative, or 2, when the limits are out of order.
    std::array<int, kBandCount> counts;
};

// Band 5 reaches from 0 up to L5, so with L5 = 0.0 it is empty and 0.0 counts in band 4. Empty
// limit texts read as 0, which leaves over range as the one match for 11. With limits 10, 12, 9,
// 5, 2 the reading 11 is at least L1 and also lies between L3 and L2, hence two counts.
TEST_F(ReadingStatisticsTest, EveryBandIncludesItsLowerLimitAndNegativesFallInNone) {
    const Texts outOfOrder = {L"10", L"12", L"9", L"5", L"2"};
    const Texts lastLimitZero = {L"10.0", L"8.0", L"6.0", L"4.0", L"0.0"};
    const std::vector<BandCase> cases = {
        {L"10.0", kDescendingLimits, {1, 0, 0, 0, 0, 0}},  // exactly L1: over range
        {L"12", kDescendingLimits, {1, 0, 0, 0, 0, 0}},
        {L"9.99", kDescendingLimits, {0, 1, 0, 0, 0, 0}},
        {L"8.0", kDescendingLimits, {0, 1, 0, 0, 0, 0}},  // exactly L2: band 1
        {L"6.0", kDescendingLimits, {0, 0, 1, 0, 0, 0}},
        {L"4.0", kDescendingLimits, {0, 0, 0, 1, 0, 0}},
        {L"2.0", kDescendingLimits, {0, 0, 0, 0, 1, 0}},
        {L"1.99", kDescendingLimits, {0, 0, 0, 0, 0, 1}},
        {L"0.0", kDescendingLimits, {0, 0, 0, 0, 0, 1}},
        {L"abc", kDescendingLimits, {0, 0, 0, 0, 0, 1}},  // a text without a number is 0
        {L"-0.01", kDescendingLimits, {0, 0, 0, 0, 0, 0}},
        {L"0.0", lastLimitZero, {0, 0, 0, 0, 1, 0}},
        {L"11", outOfOrder, {1, 0, 1, 0, 0, 0}},  // every matching band counts
        {L"11", {L"", L"", L"", L"", L""}, {1, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.reading)));
        session_ = VeltaSession();
        MemorySheet sheet;
        FillColumns(sheet, {{3, {c.reading}}});
        SetLimitEdits(sheet, c.limits);
        ReadingStatistics statistics(sheet, session_);
        statistics.CountBandsFile(3);
        EXPECT_EQ(session_.g_nBandCount, c.counts);
        // Counts the same reading once more, now over all files. Equal counts show that a call
        // starts from zero and does not add to the last result.
        statistics.CountBandsAll();
        EXPECT_EQ(session_.g_nBandCount, c.counts);
    }
}

struct PercentCase {
    int inBand1;
    int inBand3;
    int percent1;
    int percent3;
};

// 29 of 100 is the telling case: 29 / 100 × 100 in double arithmetic comes out just under 29 and
// would truncate to 28, and 57 would become 56 in the same way. One and two of three give 33 and
// 66, so the shares need not add up to 100. Without readings they are 0.
TEST_F(ReadingStatisticsTest, PercentagesAreExactSharesTruncated) {
    const std::vector<PercentCase> cases = {
        {29, 71, 29, 71}, {57, 43, 57, 43}, {1, 2, 33, 66}, {100, 0, 100, 0}, {0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inBand1 << " and " << c.inBand3);
        MemorySheet sheet;
        // 9.0 lies between L2 = 8.0 and L1 = 10.0, band 1, and 5.0 between L4 = 4.0 and L3 = 6.0,
        // band 3, so the two numbers of a case become the two counts.
        std::vector<std::wstring> readings(static_cast<std::size_t>(c.inBand1), L"9.0");
        readings.insert(readings.end(), static_cast<std::size_t>(c.inBand3), L"5.0");
        FillColumns(sheet, {{1, readings}});
        SetLimitEdits(sheet, kDescendingLimits);
        // Stale values, which the case without readings has to overwrite with 0 to pass.
        session_.g_nBandPercent.fill(99);
        session_.g_nBandCountMax = 99;

        ReadingStatistics(sheet, session_).CountBandsFile(1);
        EXPECT_EQ(session_.g_nBandCount,
                  (std::array<int, kBandCount>{0, c.inBand1, 0, c.inBand3, 0, 0}));
        EXPECT_EQ(session_.g_nBandPercent,
                  (std::array<int, kBandCount>{0, c.percent1, 0, c.percent3, 0, 0}));
        EXPECT_EQ(session_.g_nBandCountMax, std::max(c.inBand1, c.inBand3));
    }
}

// Counting also refreshes the session's band colours, even on an empty sheet. Without a colour
// source the defaults are used. A COLORREF keeps red in its low byte, so 0x000000D2 is a red of
// 210.
TEST_F(ReadingStatisticsTest, BandColoursComeFromTheColourSourceEvenWithoutReadings) {
    ReadingStatistics(sheet_, session_).CountBandsAll();
    const std::array<COLORREF, kBandCount> defaults = {0x00F27900, 0x00CC9966, 0x00FFFFCC,
                                                       0x00CCCCFF, 0x006666FF, 0x000000D2};
    EXPECT_EQ(session_.g_clrBand, defaults);

    std::vector<int> asked;
    // The source must be asked once for each band, in order from 0 to 5. The red value of band ×
    // 40 differs for each band and, at most 200, fits in a byte.
    ReadingStatistics picked(sheet_, session_, [&](int band) {
        asked.push_back(band);
        return MakeColour(band * 40, 0, 0);
    });
    picked.CountBandsFile(2);
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    for (int band = 0; band < kBandCount; ++band) {
        EXPECT_EQ(session_.g_clrBand[static_cast<std::size_t>(band)], MakeColour(band * 40, 0, 0));
    }
}

// The sheet holds readings and limits, and the counts start at 1 to 6, so a call that went ahead
// with a bad file number would show up, for example as counts that were reset.
TEST_F(ReadingStatisticsTest, FileNumbersOutsideOneToFiveChangeNothing) {
    FillColumns(sheet_, {{1, {L"12.3", L"15.0"}}});
    SetLimitEdits(sheet_, kDescendingLimits);
    int editChanges = 0;
    // Installed after the limits are written, so those writes are not counted.
    sheet_.SetEditChangeListener([&](int) { ++editChanges; });
    session_.g_nBandCount = {1, 2, 3, 4, 5, 6};
    for (int file : {-1, 0, 6}) {
        statistics_.ShowMaxFile(file);
        statistics_.ShowMinFile(file);
        statistics_.ShowMeanCountFile(file);
        statistics_.SetDefaultLimitsFile(file);
        statistics_.CountBandsFile(file);
    }
    EXPECT_EQ(sheet_.LabelText(IDC_MAXIMUM), L"");
    EXPECT_EQ(sheet_.LabelText(IDC_READING_COUNT), L"");
    EXPECT_EQ(editChanges, 0);
    EXPECT_EQ(session_.g_nBandCount, (std::array<int, kBandCount>{1, 2, 3, 4, 5, 6}));
}

}  // namespace

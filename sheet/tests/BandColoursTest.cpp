/*
 * Drives the band colouring of a sheet through a window held in memory and checks cell colours,
 * session flags, band counts and the number of repaints. A Sheet couples a FakeColourSheet with
 * the BandColours under test: a helper first changes the window and then reports the change, and
 * the colouring calls back into the window. Tests that paint usually fill in readings, call Select
 * so that default limits are worked out, and then paint. Band and dialog colours live in the
 * session, so what one sheet leaves there can reach another in the same test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "acquisition/SharedState.h"
#include "sheet/BandColours.h"
#include "sheet/CellColourStore.h"
#include "sheet/ControlIds.h"
#include "sheet/DefaultBandColours.h"
#include "sheet/MemorySheet.h"
#include "sheet/VeltaSession.h"

namespace {

// Neither colour is among the default band colours, so a cell or swatch that shows one of them got
// it from a pick.
constexpr COLORREF kRed = MakeColour(255, 0, 0);
constexpr COLORREF kGreen = MakeColour(0, 255, 0);

// A sheet window in memory: the cells and edits of a MemorySheet, the list's colour store,
// and a record of what the colouring asked of the window.
class FakeColourSheet : public SheetColourControls {
  public:
    // One column more than there are files, because file n lies in column n. Each row needs its
    // record first; without one the store refuses the colour and the cell would stay white.
    FakeColourSheet() : m_store(kRowsPerFile, kGaugeFileCount + 1) {
        for (int row = 0; row < kRowsPerFile; ++row) m_store.AttachRecord(row);
    }

    std::wstring CellText(int row, int column) const override {
        return cells.CellText(row, column);
    }
    void SetLabelText(int id, const std::wstring& text) override { cells.SetLabelText(id, text); }
    std::wstring EditText(int id) const override { return cells.EditText(id); }
    void SetEditText(int id, const std::wstring& text) override { cells.SetEditText(id, text); }

    // A cell the store refuses counts for nothing. An accepted one invalidates the list: at once
    // when unlocked, or just noted while locked, so 500 cells coloured between BeginPaint and
    // EndPaint add one repaint instead of 500.
    void SetCellColour(int row, int column, COLORREF colour) override {
        if (!m_store.SetCellColour(row, column, colour)) return;
        if (m_locked) {
            m_invalidatedWhileLocked = true;
        } else {
            ++listRepaints;
        }
    }
    void BeginPaint() override { m_locked = true; }
    // Turns however many invalidations were noted under the lock into a single repaint, or into
    // none if no cell was accepted. Clearing the flag lets the next batch start afresh.
    void EndPaint() override {
        m_locked = false;
        if (m_invalidatedWhileLocked) ++listRepaints;
        m_invalidatedWhileLocked = false;
    }
    void UpdateRow(int) override { ++rowUpdates; }
    int ShowSelection() const override { return showSelection; }
    std::wstring ShowText() const override { return showText; }
    // at() throws for a band outside the array, so a bad band number fails the test instead of
    // writing past the end.
    void SetSwatchColour(int band, COLORREF colour) override { swatches.at(band) = colour; }
    void InvalidateSheet() override { ++sheetRepaints; }
    // Plays the dialog: notes the band and the colour it opened with, then hands out the next
    // queued answer. A test must queue one answer before each pick, since front() on an empty
    // deque is undefined. std::nullopt stands for Cancel.
    std::optional<COLORREF> ChooseBandColour(int band, COLORREF current) override {
        dialogsShown.push_back({band, current});
        std::optional<COLORREF> answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        return answer;
    }

    // Reads through the call that supplies colours for drawing, so a cell that was never coloured
    // reads white.
    COLORREF Cell(int row, int column) const {
        return m_store.ColoursForDraw(row, column).background;
    }

    MemorySheet cells;
    // Item number of the Show choice: 0 for ALL, n for file n, -1 when no item is selected.
    int showSelection = -1;
    std::wstring showText = L"ALL";
    // Starts zeroed, which as a COLORREF is black. A test that looks for an unwanted black swatch
    // has to fill in other colours first.
    std::array<COLORREF, kBandCount> swatches{};
    std::deque<std::optional<COLORREF>> dialogAnswers;
    struct DialogShown {
        int band;
        COLORREF startColour;
    };
    std::vector<DialogShown> dialogsShown;
    int listRepaints = 0;
    int rowUpdates = 0;
    int sheetRepaints = 0;

  private:
    CellColourStore m_store;
    bool m_locked = false;
    bool m_invalidatedWhileLocked = false;
};

// A sheet as the desktop program wires it: limits the user types are reported to the colouring;
// limits the statistics write are not, the colouring keeps its flags itself.
struct Sheet {
    // The window is declared before the colouring because members are constructed in declaration
    // order and the colouring is handed the window. The session's colour flags are reset here, so
    // a test that sets a flag by hand must do it after building the sheet.
    explicit Sheet(VeltaSession& session) : colours(window, session) { session.ResetColourFlags(); }
    // Item number and text are both in place before the change is reported, so the colouring finds
    // a matching pair whichever it reads. Item 2, for example, goes with FILE02.
    void Select(int item) {
        window.showSelection = item;
        window.showText = item == 0 ? L"ALL" : L"FILE0" + std::to_wstring(item);
        colours.OnShowChange();
    }
    // The new text is in the edit before the report, so the colouring finds it there when it reads
    // the limits.
    void TypeLimit(int id, const std::wstring& text) {
        window.SetEditText(id, text);
        colours.OnLimitChange();
    }
    // Reports a change after each limit, as typing would. In between, the edits hold a mix of old
    // and new limits.
    void SetLimits(const std::array<const wchar_t*, kLimitCount>& limits) {
        for (int i = 0; i < kLimitCount; ++i) TypeLimit(kLimitEditIds[i], limits[i]);
    }

    FakeColourSheet window;
    BandColours colours;
};

// Readings 1 … 10 in every file, so that every band holds some.
void FillReadings(MemorySheet& cells) {
    // The reading is row + file, so file 1 runs from 1.0 to 10.0 and file 5 from 5.0 to 14.0. Rows
    // from 10 on stay clear, which gives every column cells that must remain white. Over all files
    // the range is 1.0 to 14.0, and the default limits cut it at 12.7, 10.1, 7.5, 4.9 and 2.3.
    for (int file = 1; file <= kGaugeFileCount; ++file) {
        for (int row = 0; row < 10; ++row) {
            cells.SetCellText(row, file, std::to_wstring(row + file) + L".0");
        }
    }
}

class BandColoursTest : public ::testing::Test {
  protected:
    VeltaSession session_;

    // Every cell of the column in the colour the painting rule gives it under the limits and
    // band colours now in force.
    static bool ColumnPainted(const Sheet& sheet, int column) {
        // Read at the time of the check, not of the painting, so cells still coloured under
        // earlier limits can fail here.
        const LimitValues limits = ReadLimits(sheet.window);
        std::array<COLORREF, kBandCount> bandColours{};
        for (int band = 0; band < kBandCount; ++band) {
            bandColours[band] = sheet.colours.GetBandColour(band);
        }
        bool anyColoured = false;
        for (int row = 0; row < kRowsPerFile; ++row) {
            const COLORREF expected =
                PaintColour(sheet.window.CellText(row, column), limits, bandColours);
            if (sheet.window.Cell(row, column) != expected) return false;
            // Without this a column of clear cells would pass, white as expected, although nothing
            // was painted.
            anyColoured = anyColoured || expected != kWhite;
        }
        return anyColoured;
    }
    static bool ColumnWhite(const Sheet& sheet, int column) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            if (sheet.window.Cell(row, column) != kWhite) return false;
        }
        return true;
    }
};

// Tests the rule alone, without a sheet. With limits 10, 8, 6, 4, 2 a band runs from its own lower
// limit up to, but not including, the limit above, so 5.99 lies in 4 to 6 and takes band 3. With
// 10, 12, 9, 5, 1 band 1 would need a value of at least 12 and below 10, so it matches nothing,
// and 9.5 falls in 9 to 12, band 2.
TEST_F(BandColoursTest, PaintingRuleTakesTheFirstMatchingBand) {
    const auto colours = kDefaultBandColours;
    const LimitValues ordered = {10, 8, 6, 4, 2};
    const LimitValues outOfOrder = {10, 12, 9, 5, 1};
    struct Case {
        const wchar_t* text;
        LimitValues limits;
        COLORREF expected;
    };
    const Case cases[] = {
        {L"(CLR)", ordered, kWhite},
        {L"-0.5", ordered, kWhite},
        {L"12", ordered, colours[0]},
        {L"10", ordered, colours[0]},  // a reading equal to L1 is over range
        {L"8", ordered, colours[1]},   // equal to L2: band 1
        {L"5.99", ordered, colours[3]},
        {L"0", ordered, colours[5]},
        {L"gauge", ordered, colours[5]},  // no number: value 0
        {L"11", outOfOrder, colours[0]},  // over range and band 2 both hold; the first wins
        {L"9.5", outOfOrder, colours[2]},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaintColour(c.text, c.limits, colours), c.expected) << std::wstring(c.text);
    }
}

// The reading 11 is at least L1 = 10, over range, and also lies between L3 = 9 and L2 = 12, band
// 2. The cell takes the first match, while the counts record both.
TEST_F(BandColoursTest, OutOfOrderLimitsPaintOneBandButCountEveryMatch) {
    Sheet sheet(session_);
    sheet.window.cells.SetCellText(0, 1, L"11");
    sheet.Select(1);
    // Typed after Select, since showing a file writes default limits into the same edits and would
    // replace these.
    sheet.SetLimits({L"10", L"12", L"9", L"5", L"1"});
    sheet.colours.OnColourToggle();

    EXPECT_EQ(sheet.window.Cell(0, 1), kDefaultBandColours[0]);
    EXPECT_EQ(session_.g_nBandCount, (std::array<int, kBandCount>{1, 0, 1, 0, 0, 0}));
}

// Walks one sheet through a series of actions, each starting from the state the one before left,
// so the order of the steps matters. The flags for "colours on" and "next press paints" are
// usually opposites. They part after a pick with colours off, which paints the shown column but
// leaves colouring off, so the next press clears; and after a typed limit with colours on, where
// the next press paints again.
TEST_F(BandColoursTest, ColourStateFollowsTheStateTableStepByStep) {
    // OnlyColumn2 and OnlyColumn3 also demand that the other columns are white. Unchanged compares
    // the first row of each column with its colour before the step.
    enum class Cells { AllWhite, AllPainted, OnlyColumn2, OnlyColumn3, Unchanged };
    struct Step {
        const char* name;
        std::function<void(Sheet&)> action;
        int on;
        int paintsNext;
        // Follows the Show changes: 0 if colours are on at that moment, 1 if they are off. The
        // Color button leaves it alone, so it is still 0 after the colours of FILE02 are cleared.
        int showPlain;
        Cells cells;
    };
    const std::vector<Step> steps = {
        {"sheet initialised", [](Sheet&) {}, 0, 1, 1, Cells::AllWhite},
        {"readings and statistics arrive",
         [](Sheet& s) {
             FillReadings(s.window.cells);
             s.Select(0);
         },
         0, 1, 1, Cells::AllWhite},
        {"Color paints", [](Sheet& s) { s.colours.OnColourToggle(); }, 1, 0, 1, Cells::AllPainted},
        {"Color clears", [](Sheet& s) { s.colours.OnColourToggle(); }, 0, 1, 1, Cells::AllWhite},
        {"Color paints again", [](Sheet& s) { s.colours.OnColourToggle(); }, 1, 0, 1,
         Cells::AllPainted},
        {"FILE02 shown with colours on", [](Sheet& s) { s.Select(2); }, 1, 0, 0,
         Cells::OnlyColumn2},
        {"Color clears after the Show change", [](Sheet& s) { s.colours.OnColourToggle(); }, 0, 1,
         0, Cells::AllWhite},
        {"FILE03 shown with colours off", [](Sheet& s) { s.Select(3); }, 0, 1, 1, Cells::Unchanged},
        {"band 1 picked with colours off",
         [](Sheet& s) {
             s.window.dialogAnswers.push_back(kRed);
             s.colours.OnColourPick(1);
         },
         0, 0, 1, Cells::OnlyColumn3},
        {"Color clears after the pick", [](Sheet& s) { s.colours.OnColourToggle(); }, 0, 1, 1,
         Cells::AllWhite},
        {"Color paints FILE03", [](Sheet& s) { s.colours.OnColourToggle(); }, 1, 0, 1,
         Cells::OnlyColumn3},
        {"limit typed", [](Sheet& s) { s.TypeLimit(IDC_LIMIT1, L"20.0"); }, 1, 1, 1,
         Cells::Unchanged},
    };

    Sheet sheet(session_);
    std::array<COLORREF, kGaugeFileCount + 1> before{};
    for (const Step& step : steps) {
        // Noted before the action for the steps that expect no change. ColumnPainted would not do
        // for the typed limit: it would read the new L1 of 20.0, while the reading 12.0 in FILE03
        // still has the colour it got under the old one.
        for (int column = 1; column <= kGaugeFileCount; ++column) {
            before[column] = sheet.window.Cell(0, column);
        }
        step.action(sheet);
        EXPECT_EQ(session_.g_bColorOn, step.on) << step.name;
        EXPECT_EQ(session_.g_bColorPaintsNext, step.paintsNext) << step.name;
        EXPECT_EQ(session_.g_bShowPlain, step.showPlain) << step.name;
        for (int column = 1; column <= kGaugeFileCount; ++column) {
            switch (step.cells) {
                case Cells::AllWhite:
                    EXPECT_TRUE(ColumnWhite(sheet, column)) << step.name << ", column " << column;
                    break;
                case Cells::AllPainted:
                    EXPECT_TRUE(ColumnPainted(sheet, column)) << step.name << ", column " << column;
                    break;
                case Cells::OnlyColumn2:
                case Cells::OnlyColumn3: {
                    const int painted = step.cells == Cells::OnlyColumn2 ? 2 : 3;
                    EXPECT_TRUE(column == painted ? ColumnPainted(sheet, column)
                                                  : ColumnWhite(sheet, column))
                        << step.name << ", column " << column;
                    break;
                }
                case Cells::Unchanged:
                    EXPECT_EQ(sheet.window.Cell(0, column), before[column]) << step.name;
                    break;
            }
        }
    }
}

// The default L1 for these readings is 12.7, which would put 14.0 and the two readings of 13.0, in
// files 4 and 5, over range. With 14.0 typed, one reading remains, so a count of 1 shows that the
// typed text was used.
TEST_F(BandColoursTest, TypedLimitIsUsedByTheNextPaintAndCount) {
    Sheet sheet(session_);
    FillReadings(sheet.window.cells);
    sheet.Select(0);
    sheet.TypeLimit(IDC_LIMIT1, L"14.0");
    sheet.colours.OnColourToggle();

    EXPECT_EQ(sheet.window.Cell(9, 5), kDefaultBandColours[0]) << "14.0 is over range";
    EXPECT_NE(sheet.window.Cell(8, 5), kDefaultBandColours[0]) << "13.0 is not";
    EXPECT_EQ(session_.g_nBandCount[0], 1);
}

// Row updates are counted per row and file: 5 × 100 for painting all files and for clearing, 100
// for a single file. The list repaint stays at one because the cells change under the paint lock.
TEST_F(BandColoursTest, EachPaintOperationRepaintsTheListOnce) {
    Sheet sheet(session_);
    FillReadings(sheet.window.cells);
    sheet.Select(0);

    struct Case {
        const char* name;
        std::function<void(BandColours&)> paint;
        int rowUpdates;
    };
    const Case cases[] = {
        {"all files", [](BandColours& c) { c.PaintBandsAll(); }, 500},
        {"one file", [](BandColours& c) { c.PaintBandsFile(4); }, 100},
        {"clear", [](BandColours& c) { c.ClearCellColours(); }, 500},
    };
    for (const Case& c : cases) {
        // Select and the case before may have counted too, so both counters start from zero for
        // each case.
        sheet.window.listRepaints = 0;
        sheet.window.rowUpdates = 0;
        c.paint(sheet.colours);
        EXPECT_EQ(sheet.window.listRepaints, 1) << c.name;
        EXPECT_EQ(sheet.window.rowUpdates, c.rowUpdates) << c.name;
    }
}

// Column 0 is checked as well, because a file number of 0 taken directly as a column would colour
// it. Readings and limits are in place, so the cells are white because of the file number and not
// because the sheet is empty.
TEST_F(BandColoursTest, PaintingAFileOutsideOneToFiveChangesNoCell) {
    Sheet sheet(session_);
    FillReadings(sheet.window.cells);
    sheet.Select(0);
    for (int file : {-1, 0, 6}) {
        sheet.colours.PaintBandsFile(file);
        for (int column = 0; column <= kGaugeFileCount; ++column) {
            EXPECT_TRUE(ColumnWhite(sheet, column)) << "file " << file << " column " << column;
        }
    }
}

// All columns are painted first, so the white ones afterwards are the work of the clearing, and
// column 4 must keep its colours cell for cell.
TEST_F(BandColoursTest, ClearOtherColumnsWhitensAllButTheGivenFile) {
    Sheet sheet(session_);
    FillReadings(sheet.window.cells);
    sheet.Select(0);
    sheet.colours.PaintBandsAll();
    sheet.colours.ClearOtherColumns(4);
    for (int column = 1; column <= kGaugeFileCount; ++column) {
        EXPECT_TRUE(column == 4 ? ColumnPainted(sheet, column) : ColumnWhite(sheet, column))
            << "column " << column;
    }
}

// A cancelled dialog must not turn the band black (the dialog's colour before any
// confirmation) nor alter anything else.
TEST_F(BandColoursTest, CancelledColourDialogChangesNothing) {
    Sheet sheet(session_);
    FillReadings(sheet.window.cells);
    sheet.Select(0);
    // Swatches and session colours are set to the defaults by hand, so that a band turned black
    // would stand out from them.
    sheet.window.swatches = kDefaultBandColours;
    session_.g_clrBand = kDefaultBandColours;
    const int repaintsBefore = sheet.window.sheetRepaints;

    sheet.window.dialogAnswers.push_back(std::nullopt);
    sheet.colours.OnColourPick(2);

    ASSERT_EQ(sheet.window.dialogsShown.size(), 1u);
    // No colour for band 2 has been confirmed in this session, so the dialog opens with black and
    // not with the default colour the band shows.
    EXPECT_EQ(sheet.window.dialogsShown[0].startColour, kBlack);
    EXPECT_EQ(sheet.colours.GetBandColour(2), kDefaultBandColours[2]);
    EXPECT_EQ(sheet.window.swatches[2], kDefaultBandColours[2]);
    EXPECT_EQ(session_.g_clrBand[2], kDefaultBandColours[2]);
    EXPECT_EQ(session_.g_dlgBandColour[2], kBlack);
    // A confirmed pick would leave 0 here, because it paints cells that the next press then has to
    // clear.
    EXPECT_EQ(session_.g_bColorPaintsNext, 1);
    EXPECT_EQ(sheet.window.sheetRepaints, repaintsBefore);
    for (int column = 1; column <= kGaugeFileCount; ++column) {
        EXPECT_TRUE(ColumnWhite(sheet, column));
    }
}

// With ALL shown, one OK colours the cells of every file although colouring stays off. The
// smallest reading, 1.0 in row 0 of file 1, is below the default L5 of 2.3 and so lies in band 5,
// the band picked.
TEST_F(BandColoursTest, ConfirmedPickColoursSwatchChartAndCellsOfTheShownSelection) {
    Sheet sheet(session_);
    FillReadings(sheet.window.cells);
    sheet.Select(0);
    sheet.window.dialogAnswers.push_back(kRed);
    sheet.colours.OnColourPick(5);

    EXPECT_EQ(sheet.colours.GetBandColour(5), kRed);
    EXPECT_EQ(sheet.window.swatches[5], kRed);
    EXPECT_EQ(session_.g_clrBand[5], kRed);
    EXPECT_EQ(session_.g_bColorOn, 0) << "a pick does not switch colouring on";
    EXPECT_EQ(sheet.window.Cell(0, 1), kRed) << "the smallest reading is in band 5";
    for (int column = 1; column <= kGaugeFileCount; ++column) {
        EXPECT_TRUE(ColumnPainted(sheet, column));
    }
    EXPECT_GE(sheet.window.sheetRepaints, 1);
}

// A half-typed text such as FIL names no file, and no item is selected, so the pick has no column
// to paint. The band's swatch takes the new colour all the same.
TEST_F(BandColoursTest, PickWithATypedShowTextAndNoSelectionPaintsNoCell) {
    Sheet sheet(session_);
    FillReadings(sheet.window.cells);
    sheet.Select(0);
    sheet.window.showSelection = -1;
    sheet.window.showText = L"FIL";
    sheet.window.dialogAnswers.push_back(kGreen);
    sheet.colours.OnColourPick(1);

    EXPECT_EQ(sheet.window.swatches[1], kGreen);
    for (int column = 0; column <= kGaugeFileCount; ++column) {
        EXPECT_TRUE(ColumnWhite(sheet, column));
    }
}

// The dialog's colour for a band is shared through the session, while having picked the band is a
// matter for each sheet. Until its own first pick a sheet shows the default; from then on it
// follows the shared colour, so a later pick in another sheet changes it too.
TEST_F(BandColoursTest, DialogColourCarriesOverToOtherSheetsOnlyForTheirOwnPicks) {
    Sheet first(session_);
    first.window.dialogAnswers.push_back(kRed);
    first.colours.OnColourPick(1);

    Sheet second(session_);
    EXPECT_EQ(second.colours.GetBandColour(1), kDefaultBandColours[1])
        << "the second sheet has not picked band 1";
    second.window.dialogAnswers.push_back(kRed);  // OK without changing the colour shown
    second.colours.OnColourPick(1);
    ASSERT_EQ(second.window.dialogsShown.size(), 1u);
    EXPECT_EQ(second.window.dialogsShown[0].startColour, kRed);
    EXPECT_EQ(second.colours.GetBandColour(1), kRed);

    second.window.dialogAnswers.push_back(kGreen);
    second.colours.OnColourPick(1);
    EXPECT_EQ(first.colours.GetBandColour(1), kGreen) << "the dialog is shared";
}

// Whatever the last pick or typed limit left, a Show change makes the next "Color" press flip
// the colouring as it stands.
TEST_F(BandColoursTest, ShowChangeDecidesWhatTheNextColorPressDoes) {
    struct Case {
        const char* name;
        std::function<void(Sheet&)> before;
        // Checked before the Show change, to make sure that Select really has a value to turn
        // round.
        int paintsNextBefore;
        // The opposite of the colouring state: 1 when colours are off, 0 when they are on.
        int paintsNextAfter;
    };
    const Case cases[] = {
        {"a pick with colours off",
         [](Sheet& s) {
             s.window.dialogAnswers.push_back(kRed);
             s.colours.OnColourPick(1);
         },
         0, 1},
        {"a limit typed with colours on",
         [](Sheet& s) {
             s.Select(0);
             s.colours.OnColourToggle();
             s.TypeLimit(IDC_LIMIT1, L"20.0");
         },
         1, 0},
    };
    for (const Case& c : cases) {
        // A new session for each case keeps dialog colours and flags from carrying over.
        VeltaSession session;
        Sheet sheet(session);
        FillReadings(sheet.window.cells);
        c.before(sheet);
        ASSERT_EQ(session.g_bColorPaintsNext, c.paintsNextBefore) << c.name;
        sheet.Select(2);
        EXPECT_EQ(session.g_bColorPaintsNext, c.paintsNextAfter) << c.name;
    }
}

// Item 7 is still stored as the Show choice and the plain flag is still updated, but no limits,
// labels or repaint follow.
TEST_F(BandColoursTest, ShowChangeOutsideTheItemsComputesNothing) {
    Sheet sheet(session_);
    FillReadings(sheet.window.cells);
    // Set after the sheet is built, because building it resets the flags. With colours on,
    // g_bShowPlain has to change to 0, which shows that this part of the Show change runs even for
    // an unknown item.
    session_.g_bColorOn = 1;
    sheet.window.showSelection = 7;
    sheet.colours.OnShowChange();
    EXPECT_EQ(sheet.colours.Show(), 7);
    EXPECT_EQ(session_.g_bShowPlain, 0);
    EXPECT_EQ(sheet.window.sheetRepaints, 0);
    EXPECT_EQ(sheet.window.EditText(IDC_LIMIT1), L"");
    EXPECT_EQ(sheet.window.cells.LabelText(IDC_MAXIMUM), L"");
}

}  // namespace

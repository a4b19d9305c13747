/*
 * Checks how background colours of cells are kept and handed to a list while it draws. A row's
 * colours grow on demand and read white wherever nothing was set. The store adds the bounds of the
 * list and the rule that a row needs an attached record before it can hold a colour. Drawing reads
 * from the same store, so the tests set colours and then look at what a draw request gets.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sheet/CellColourStore.h"
#include "sheet/RowColours.h"

namespace {

constexpr COLORREF kRed = MakeColour(255, 0, 0);

// Setting column 3 of an empty row makes four entries, with 0 to 2 filled in white. Setting column
// 1 then replaces an entry and leaves the length alone. Reads past either end give white.
TEST(RowColoursTest, SetColourAtGrowsWithWhiteAndIgnoresNegativeColumns) {
    RowColours row;
    row.SetColourAt(3, kRed);
    EXPECT_EQ(row.background, (std::vector<COLORREF>{kWhite, kWhite, kWhite, kRed}));
    row.SetColourAt(1, kBlack);
    EXPECT_EQ(row.background, (std::vector<COLORREF>{kWhite, kBlack, kWhite, kRed}));
    row.SetColourAt(-1, kRed);
    EXPECT_EQ(row.background.size(), 4u);
    EXPECT_EQ(row.BackgroundAt(4), kWhite);
    EXPECT_EQ(row.BackgroundAt(-1), kWhite);
    EXPECT_EQ(row.TextAt(3), kBlack) << "only backgrounds are ever stored";
}

class CellColourStoreTest : public ::testing::Test {
  protected:
    CellColourStoreTest() : store(100, 6) {
        for (int row = 0; row < 99; ++row) store.AttachRecord(row);  // row 99 has no record
    }
    CellColourStore store;
};

// Each case uses a different cell, so a refused one must still read white although the loop shares
// one store.
TEST_F(CellColourStoreTest, StoresCellsInsideTheListAndIgnoresTheRest) {
    struct Case {
        int row;
        int column;
        bool stored;
    };
    const Case cases[] = {
        {0, 0, true},    {0, 5, true},   {98, 3, true},  {0, 6, false},
        {100, 1, false}, {-1, 1, false}, {5, -1, false}, {99, 1, false},  // no record
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.SetCellColour(c.row, c.column, kRed), c.stored)
            << "row " << c.row << " column " << c.column;
        const COLORREF expected = c.stored ? kRed : kWhite;
        EXPECT_EQ(store.ColoursForDraw(c.row, c.column).background, expected);
    }
}

// Colouring column 2 gives row 4 three entries, so column 3 lies past them and is drawn white. The
// outer stages answer 0x20 without colours; the pair of background and text comes with the
// sub-item stage.
TEST_F(CellColourStoreTest, CustomDrawAsksForSubItemsAndSuppliesTheirColours) {
    store.SetCellColour(4, 2, kRed);
    struct Case {
        unsigned stage;
        int row;
        int column;
        int result;
        std::optional<CellDrawColours> colours;
    };
    const Case cases[] = {
        {kDrawStagePrePaint, 0, 0, 0x20, std::nullopt},
        {kDrawStageItemPrePaint, 4, 0, 0x20, std::nullopt},
        {kDrawStageSubItemPrePaint, 4, 2, 0, CellDrawColours{kRed, kBlack}},
        {kDrawStageSubItemPrePaint, 4, 3, 0, CellDrawColours{kWhite, kBlack}},   // beyond array
        {kDrawStageSubItemPrePaint, 99, 2, 0, CellDrawColours{kWhite, kBlack}},  // no record
        {0x00010002, 4, 2, 0, std::nullopt},  // item post-paint: nothing asked
    };
    for (const Case& c : cases) {
        const CustomDrawAnswer answer = store.OnCustomDraw(c.stage, c.row, c.column);
        EXPECT_EQ(answer.result, c.result) << std::hex << c.stage;
        EXPECT_EQ(answer.colours, c.colours) << std::hex << c.stage;
    }
}

}  // namespace

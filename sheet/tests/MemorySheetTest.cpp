/*
 * Checks the in-memory sheet: a grid of reading texts, with label and edit texts found by control
 * id. Rows count from 0 and gauge files from column 1, so the tests look at that shift, at the
 * edges of the grid and at when the edit listener is called.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sheet/ControlIds.h"
#include "sheet/MemorySheet.h"

namespace {

TEST(MemorySheetTest, StartsWithEveryCellClearAndEmptyControls) {
    const MemorySheet sheet;
    for (int column = 1; column <= kGaugeFileCount; ++column) {
        for (int row = 0; row < kRowsPerFile; ++row) {
            ASSERT_EQ(sheet.CellText(row, column), L"(CLR)") << row << "," << column;
        }
    }
    EXPECT_EQ(sheet.LabelText(IDC_MEAN), L"");
    EXPECT_EQ(sheet.EditText(IDC_LIMIT1), L"");
}

// Each text names its own place, counted from 0 in the grid, so 4/99 must turn up in column 5, row
// 99.
TEST(MemorySheetTest, FillPutsGaugeFileNInColumnN) {
    ReadingGridCells cells;
    for (std::size_t file = 0; file < cells.size(); ++file) {
        for (std::size_t row = 0; row < cells[file].size(); ++row) {
            cells[file][row] = std::to_wstring(file) + L"/" + std::to_wstring(row);
        }
    }
    MemorySheet sheet;
    sheet.Fill(cells);
    EXPECT_EQ(sheet.CellText(0, 1), L"0/0");
    EXPECT_EQ(sheet.CellText(99, 5), L"4/99");
    EXPECT_EQ(sheet.CellText(7, 3), L"2/7");
    EXPECT_EQ(sheet.Cells(), cells);
}

// Comparing the whole grid catches a write that landed in some other cell. Row 99, column 5 is the
// last cell inside and must still accept a text.
TEST(MemorySheetTest, CellsOutsideTheListReadEmptyAndIgnoreWrites) {
    MemorySheet sheet;
    const ReadingGridCells before = sheet.Cells();
    const int outside[][2] = {{-1, 1}, {100, 1}, {0, 0}, {0, 6}};
    for (const auto& [row, column] : outside) {
        sheet.SetCellText(row, column, L"1.0");
        EXPECT_EQ(sheet.CellText(row, column), L"") << row << "," << column;
    }
    EXPECT_EQ(sheet.Cells(), before);
    sheet.SetCellText(99, 5, L"1.0");
    EXPECT_EQ(sheet.CellText(99, 5), L"1.0");
}

// Writing the same text again notifies again, while a label write does not notify. The listener
// reads the edit back, so the text has to be stored before the call.
TEST(MemorySheetTest, EveryEditWriteNotifiesWithTheNewTextInPlace) {
    MemorySheet sheet;
    std::vector<std::pair<int, std::wstring>> changes;
    sheet.SetEditChangeListener([&](int id) { changes.emplace_back(id, sheet.EditText(id)); });
    sheet.SetEditText(IDC_LIMIT2, L"3.5");
    sheet.SetEditText(IDC_LIMIT2, L"3.5");
    sheet.SetLabelText(IDC_MEAN, L"1.0");
    sheet.SetEditText(IDC_LIMIT5, L"");
    const std::vector<std::pair<int, std::wstring>> expected = {
        {IDC_LIMIT2, L"3.5"}, {IDC_LIMIT2, L"3.5"}, {IDC_LIMIT5, L""}};
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(sheet.LabelText(IDC_MEAN), L"1.0");
}

}  // namespace

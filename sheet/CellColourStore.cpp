/*
 * Keeps an optional colour record for each list row and answers the list's custom drawing from it.
 * Lookups go through Record, which returns null for a row outside the list or without a record;
 * such cells are drawn in the default colours.
 */
#include "sheet/CellColourStore.h"

#include <algorithm>
#include <cstddef>

CellColourStore::CellColourStore(int rowCount, int columnCount)
    : m_columnCount(columnCount), m_rows(static_cast<std::size_t>(std::max(rowCount, 0))) {}

void CellColourStore::AttachRecord(int row) {
    // Attaching to a row again replaces its record, and the colours stored there are lost.
    if (row >= 0 && row < RowCount()) m_rows[static_cast<std::size_t>(row)].emplace();
}

bool CellColourStore::HasRecord(int row) const { return Record(row) != nullptr; }

const RowColours* CellColourStore::Record(int row) const {
    if (row < 0 || row >= RowCount()) return nullptr;
    const auto& record = m_rows[static_cast<std::size_t>(row)];
    return record ? &*record : nullptr;
}

bool CellColourStore::SetCellColour(int row, int column, COLORREF colour) {
    if (column < 0 || column >= m_columnCount || !HasRecord(row)) return false;
    m_rows[static_cast<std::size_t>(row)]->SetColourAt(column, colour);
    return true;
}

CellDrawColours CellColourStore::ColoursForDraw(int row, int column) const {
    const RowColours* record = Record(row);
    if (!record) return {};
    return {record->BackgroundAt(column), record->TextAt(column)};
}

CustomDrawAnswer CellColourStore::OnCustomDraw(unsigned drawStage, int row, int column) const {
    // Without this answer the list would not go on to send the sub-item stage, where the colours
    // are given.
    if (drawStage == kDrawStagePrePaint || drawStage == kDrawStageItemPrePaint) {
        return {kDrawNotifyItemsAndSubItems, std::nullopt};
    }
    if (drawStage == kDrawStageSubItemPrePaint) {
        return {kDrawDoDefault, ColoursForDraw(row, column)};
    }
    return {};
}

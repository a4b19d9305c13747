// The reading list's cell colours: a row count and a column count as the list and its header
// report them, and a RowColours record for each row that its owner gave one. The list's
// custom drawing asks it for each cell's colours.
#pragma once

#include <optional>
#include <vector>

#include "sheet/Colour.h"
#include "sheet/RowColours.h"

// Custom-draw stages and answers of the list control's NM_CUSTOMDRAW notification.
inline constexpr unsigned kDrawStagePrePaint = 0x00000001;
inline constexpr unsigned kDrawStageItemPrePaint = 0x00010001;
inline constexpr unsigned kDrawStageSubItemPrePaint = 0x00030001;
inline constexpr int kDrawDoDefault = 0;
inline constexpr int kDrawNotifyItemsAndSubItems = 0x20;

struct CellDrawColours {
    COLORREF background = kWhite;
    COLORREF text = kBlack;
    friend bool operator==(const CellDrawColours&, const CellDrawColours&) = default;
};

struct CustomDrawAnswer {
    int result = kDrawDoDefault;
    std::optional<CellDrawColours> colours;  // set for a sub-item's pre-paint only
};

class CellColourStore {
  public:
    // Rows start without a record.
    CellColourStore(int rowCount, int columnCount);

    void AttachRecord(int row);
    bool HasRecord(int row) const;

    // Stores the background when the row and column lie in the list and the row has a
    // record; returns whether it did, so that the caller knows to repaint the list.
    bool SetCellColour(int row, int column, COLORREF colour);
    CellDrawColours ColoursForDraw(int row, int column) const;
    CustomDrawAnswer OnCustomDraw(unsigned drawStage, int row, int column) const;

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    int ColumnCount() const { return m_columnCount; }

  private:
    const RowColours* Record(int row) const;

    int m_columnCount;
    std::vector<std::optional<RowColours>> m_rows;
};

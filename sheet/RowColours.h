// Per-row cell colours of the reading list: one background and one text colour per column,
// growing on demand. Missing entries read as white background and black text.
#pragma once

#include <vector>

#include "sheet/Colour.h"

struct RowColours {
    std::vector<COLORREF> background;
    std::vector<COLORREF> text;

    // A negative column is ignored; the row grows with white up to the column.
    void SetColourAt(int column, COLORREF colour);
    COLORREF BackgroundAt(int column) const;
    COLORREF TextAt(int column) const;
};

/*
 * Stores a row's colours only as far as they were set: reads beyond the end give a default, and
 * background writes lengthen the row.
 */
#include "sheet/RowColours.h"

#include <cstddef>

namespace {

COLORREF EntryOr(const std::vector<COLORREF>& entries, int column, COLORREF fallback) {
    if (column < 0 || static_cast<std::size_t>(column) >= entries.size()) return fallback;
    return entries[static_cast<std::size_t>(column)];
}

}  // namespace

void RowColours::SetColourAt(int column, COLORREF colour) {
    if (column < 0) return;
    const auto index = static_cast<std::size_t>(column);
    // Setting column 3 of an empty row makes four entries, with columns 0 to 2 white.
    if (background.size() <= index) background.resize(index + 1, kWhite);
    background[index] = colour;
}

COLORREF RowColours::BackgroundAt(int column) const { return EntryOr(background, column, kWhite); }

COLORREF RowColours::TextAt(int column) const { return EntryOr(text, column, kBlack); }

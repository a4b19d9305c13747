/*
 * Builds a reading table with every cell set to kClearText.
 */
#include "acquisition/SharedState.h"

ReadingGridCells ClearedReadingTable() {
    ReadingGridCells table;
    for (auto& file : table) file.fill(kClearText);
    return table;
}

// The locations "Fill from Sheet" proposes: one for each slot of a reading sheet that holds a
// reading, named after its slot.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "archive/Model.h"

class SheetModel;

// The gauge slots of `sheet` whose text is a reading (neither "(CLR)" nor empty) and not in
// `taken`, file by file, row by row.
std::vector<archive::Slot> SlotsWithReadings(const SheetModel& sheet,
                                             const std::set<archive::Slot>& taken);

// "F1-R001" for file 1, row 1.
std::string SheetLocationId(archive::Slot slot);

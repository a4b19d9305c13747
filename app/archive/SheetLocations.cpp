/*
 * Scans a reading sheet for gauge slots that hold a reading and are still free, and builds a
 * location's name from a slot.
 */
#include "app/archive/SheetLocations.h"

#include <cstdio>

#include "acquisition/SharedState.h"
#include "sheet/SheetModel.h"

std::vector<archive::Slot> SlotsWithReadings(const SheetModel& sheet,
                                             const std::set<archive::Slot>& taken) {
    std::vector<archive::Slot> gaugeSlots;
    for (int file = 1; file <= archive::kGaugeFiles; ++file) {
        for (int row = 1; row <= archive::kGaugeRows; ++row) {
            // Slots count from 1 but Reading counts from 0: slot {1, 1} is Reading(0, 0).
            const std::wstring text = sheet.Reading(file - 1, row - 1);
            const archive::Slot slot{file, row};
            if (text.empty() || text == kClearText || taken.contains(slot)) continue;
            gaugeSlots.push_back(slot);
        }
    }
    return gaugeSlots;
}

std::string SheetLocationId(archive::Slot slot) {
    char id[32];
    std::snprintf(id, sizeof id, "F%d-R%03d", slot.file, slot.row);
    return id;
}

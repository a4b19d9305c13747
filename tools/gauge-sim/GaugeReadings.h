// The readings gauge-sim keeps in its five memory files, in hundredths of a millimetre.
#pragma once

#include <string>

#include "acquisition/GaugeReply.h"

// Built-in wall-thickness readings: five files of different sizes (FILE04 empty), or with
// `full` five files of 100 readings.
GaugeMemory DemoReadings(bool full);

struct LoadedReadings {
    GaugeMemory memory;
    std::string error;  // empty when the file could be used
};

// The readings of a data file whose texts are millimetres; each file's readings end at its
// first "(CLR)" or empty text.
LoadedReadings ReadingsFromDataFile(const std::string& path);

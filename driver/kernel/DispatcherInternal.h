// Shared between the layer's waitable objects: the one dispatcher lock every wait and signal
// takes, and the wake-up of every wait with a time limit after a change of the clock.
#pragma once

#include <condition_variable>
#include <mutex>

#include "driver/kernel/KernelTypes.h"

std::mutex& KiDispatcherLock();
void KiWakeAllWaiters();

// The caller is a system thread or a program thread that joined the simulation.
bool KiTakesPartInSimulation();
// Such threads: system threads not ended yet, and program threads still in the simulation.
SIZE_T KiSimulationThreads();

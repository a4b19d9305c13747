// Shared between the layer's waitable objects: the one dispatcher lock every wait and signal
// takes, and the wake-up of all waiters (after a signal or a clock change).
#pragma once

#include <condition_variable>
#include <mutex>

std::mutex& KiDispatcherLock();
void KiWakeAllWaiters();
void KiWakeAllWaitersLocked();

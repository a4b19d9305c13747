// Shared between the layer's waitable objects: the one dispatcher lock every wait and signal
// takes, and the wake-up of all waiters (after a signal or a clock change).
#pragma once

#include <condition_variable>
#include <mutex>

#include "driver/kernel/KernelTypes.h"

std::mutex& KiDispatcherLock();
void KiWakeAllWaiters();
void KiWakeAllWaitersLocked();

// The system thread running the caller, or null for any other thread.
PKTHREAD KiCurrentSystemThread();
// System threads created and not ended yet.
SIZE_T KiRunningSystemThreads();

// Spin locks: they raise the holder to DISPATCH_LEVEL, where nothing may block.
#pragma once

#include <atomic>

#include "driver/kernel/KernelTypes.h"

struct KSPIN_LOCK {
    std::atomic_flag Held;
};
using PKSPIN_LOCK = KSPIN_LOCK*;

VOID KeInitializeSpinLock(PKSPIN_LOCK lock);
VOID KeAcquireSpinLock(PKSPIN_LOCK lock, KIRQL* oldIrql);
VOID KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql);

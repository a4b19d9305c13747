// Spin locks for the simulated bus driver (the bridge driver itself uses none).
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

/*
 * Spins on an atomic flag after raising the IRQL, and clears the flag before lowering it, so the
 * lock is taken and dropped at DISPATCH_LEVEL or above.
 */
#include "driver/kernel/SpinLock.h"

#include <algorithm>
#include <thread>

#include "driver/kernel/Irql.h"

VOID KeInitializeSpinLock(PKSPIN_LOCK lock) { lock->Held.clear(); }

VOID KeAcquireSpinLock(PKSPIN_LOCK lock, KIRQL* oldIrql) {
    // A caller already above DISPATCH_LEVEL keeps its level.
    KeRaiseIrql(std::max(KeGetCurrentIrql(), DISPATCH_LEVEL), oldIrql);
    while (lock->Held.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

VOID KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql) {
    lock->Held.clear(std::memory_order_release);
    KeLowerIrql(oldIrql);
}

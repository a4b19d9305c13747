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

namespace ksim {
// Holds a spin lock for the life of a scope.
class SpinLockGuard {
  public:
    explicit SpinLockGuard(KSPIN_LOCK& lock) : lock_(lock) { KeAcquireSpinLock(&lock_, &irql_); }
    ~SpinLockGuard() { KeReleaseSpinLock(&lock_, irql_); }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;

  private:
    KSPIN_LOCK& lock_;
    KIRQL irql_;
};
}  // namespace ksim

/*
 * Runs an optional hook at chosen kernel calls; an atomic flag spares them the mutex while none is
 * installed.
 */
#include "driver/kernel/Preemption.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {
struct HookState {
    std::atomic<bool> installed{false};
    std::mutex mutex;
    std::shared_ptr<const ksim::PreemptionHook> hook;
};

HookState& state() {
    static HookState hooks;
    return hooks;
}
}  // namespace

namespace ksim {
void SetPreemptionHook(PreemptionHook hook) {
    auto& hooks = state();
    std::lock_guard lock(hooks.mutex);
    hooks.hook = hook ? std::make_shared<const PreemptionHook>(std::move(hook)) : nullptr;
    hooks.installed.store(hooks.hook != nullptr, std::memory_order_release);
}
}  // namespace ksim

void KiPreemptionPoint(ksim::KernelCall call, PVOID object) {
    auto& hooks = state();
    if (!hooks.installed.load(std::memory_order_acquire)) return;
    std::shared_ptr<const ksim::PreemptionHook> hook;
    {
        std::lock_guard lock(hooks.mutex);
        // The copied pointer keeps the hook alive after the lock is dropped, so it can block while
        // another thread replaces or removes it.
        hook = hooks.hook;
    }
    if (hook) (*hook)(call, object);
}

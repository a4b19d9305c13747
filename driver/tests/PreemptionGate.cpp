/*
 * The hook, run by driver threads, and the test meet in one shared State: the hook sets held and
 * sleeps, WaitUntilHeld waits for held, and Release ends the sleep.
 */
#include "driver/tests/PreemptionGate.h"

PreemptionGate::PreemptionGate(Match match) : state_(std::make_shared<State>()) {
    state_->match = std::move(match);
    // The hook keeps the state alive: a held thread may still be in it after the gate is gone.
    ksim::SetPreemptionHook([state = state_](ksim::KernelCall call, PVOID object) {
        std::unique_lock lock(state->mutex);
        // The match runs under the mutex, so it must not call back into the gate.
        if (state->used || !state->match(call, object)) return;
        state->used = true;
        state->held = true;
        state->changed.notify_all();
        // Waiting gives up the mutex, so other threads' calls still pass; after an early Release
        // it returns at once.
        state->changed.wait(lock, [&] { return state->released; });
    });
}

PreemptionGate::~PreemptionGate() {
    Release();
    ksim::SetPreemptionHook(nullptr);
}

bool PreemptionGate::WaitUntilHeld(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    // False means the limit ran out; held is never cleared, so a call after Release still gives
    // true.
    return state_->changed.wait_for(lock, limit, [&] { return state_->held; });
}

void PreemptionGate::Release() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
}

PreemptionGate::Match CallOn(ksim::KernelCall call, PVOID object) {
    return [call, object](ksim::KernelCall c, PVOID o) { return c == call && o == object; };
}

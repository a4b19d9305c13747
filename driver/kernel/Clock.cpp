/*
 * Derives a simulated clock in 100-ns ticks from the steady clock: a base value plus the real time
 * since the base, scaled by a speed. All access to this state is under its mutex. The two
 * functions that change the clock wake the waiters after releasing that mutex, since a woken
 * thread that reads the clock needs it.
 */
#include "driver/kernel/Clock.h"

#include <mutex>

#include "driver/kernel/DispatcherInternal.h"

namespace {
using RealClock = std::chrono::steady_clock;

struct ClockState {
    std::mutex mutex;
    RealClock::time_point base = RealClock::now();
    double baseTicks = 0;  // simulated ticks at `base`
    double speed = 1;
};

ClockState& clockState() {
    static ClockState state;
    return state;
}

double ticksNow(ClockState& state) {
    const auto real = std::chrono::duration<double, std::nano>(RealClock::now() - state.base);
    // 1 ms of real time is 1,000,000 ns, or 10,000 ticks; at speed 50 it adds 500,000.
    return state.baseTicks + real.count() / 100.0 * state.speed;
}
}  // namespace

ULONGLONG KeQueryInterruptTime() {
    auto& state = clockState();
    std::lock_guard lock(state.mutex);
    return ULONGLONG(ticksNow(state));
}

namespace ksim {
void SetClockSpeed(double factor) {
    auto& state = clockState();
    {
        std::lock_guard lock(state.mutex);
        // The ticks so far are settled at the old speed before base and speed change; otherwise
        // the time already passed would be rescaled.
        state.baseTicks = ticksNow(state);
        state.base = RealClock::now();
        state.speed = factor;
    }
    KiWakeAllWaiters();
}

void AdvanceClock(std::chrono::microseconds step) {
    auto& state = clockState();
    {
        std::lock_guard lock(state.mutex);
        state.baseTicks += double(step.count()) * 10.0;
    }
    KiWakeAllWaiters();
}

std::chrono::nanoseconds RealDurationOf(LONGLONG ticks) {
    auto& state = clockState();
    std::lock_guard lock(state.mutex);
    // A stopped clock has no real duration, and this also avoids dividing by zero.
    if (state.speed <= 0) return std::chrono::hours(1);
    // 50,000,000 ticks (5 s) at speed 100 give 50 ms.
    return std::chrono::nanoseconds(LONGLONG(double(ticks) * 100.0 / state.speed));
}
}  // namespace ksim

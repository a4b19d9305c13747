// The system clock in 100-ns units. Tests can run it faster than real time or push it forward,
// so that waits with long time-outs (5 s) finish at once.
#pragma once

#include <chrono>
#include <optional>

#include "driver/kernel/KernelTypes.h"

ULONGLONG KeQueryInterruptTime();

namespace ksim {
// Simulated time runs `factor` times faster than real time (1 = real time). At 0 it stands
// still and moves only by AdvanceClock.
void SetClockSpeed(double factor);
// Moves simulated time forward at once and wakes every wait whose time-out has passed.
void AdvanceClock(std::chrono::microseconds step);
// How long in real time a wait of `ticks` simulated 100-ns units lasts at the current speed;
// while the clock stands still, longer than any wait needs (AdvanceClock wakes the waiters).
std::chrono::nanoseconds RealDurationOf(LONGLONG ticks);
// When the earliest wait with a time limit now in progress times out; none when no such wait.
std::optional<ULONGLONG> NextWaitDeadline();
// Counts every signal of an event and every end of a wait: a value that stays the same tells
// that no thread was woken meanwhile.
ULONGLONG DispatcherActivity();
// Waits (real time) until every system thread, and every program thread that joined the
// simulation (SimulationThread), is in a wait that nothing has ended yet, so that none can act
// before an event is signalled or a time limit passes; false if not by `limit`.
bool WaitUntilThreadsBlocked(std::chrono::microseconds limit);
}  // namespace ksim

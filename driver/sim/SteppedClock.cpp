#include "driver/sim/SteppedClock.h"

#include <algorithm>

#include "driver/kernel/Clock.h"

namespace sim {
SteppedClock::SteppedClock(UsbBus& bus, std::chrono::microseconds idleStep)
    : bus_(bus), idleStep_(idleStep) {
    ksim::SetClockSpeed(0);
    thread_ = std::thread([this] { run(); });
}

SteppedClock::~SteppedClock() {
    stopping_ = true;
    thread_.join();
    ksim::SetClockSpeed(1);
}

// Threads that were woken run before the clock moves on: the driver's worker (a system thread)
// and a program's threads that joined the simulation until they wait again, any other thread
// for a few turns of the scheduler in which no thread is woken and no wait ends.
bool SteppedClock::settled() {
    constexpr int quietTurns = 2;
    constexpr std::chrono::milliseconds patience(10);
    if (!bus_.WaitUntilIdle(patience) || !ksim::WaitUntilThreadsBlocked(patience)) return false;
    const ULONGLONG activity = ksim::DispatcherActivity();
    for (int turn = 0; turn < quietTurns; ++turn) {
        std::this_thread::yield();
        if (ksim::DispatcherActivity() != activity) return false;
    }
    return bus_.WaitUntilIdle(std::chrono::milliseconds(0)) &&
           ksim::WaitUntilThreadsBlocked(std::chrono::microseconds(0));
}

void SteppedClock::run() {
    constexpr int longestDoubling = 5;
    while (!stopping_) {
        if (!settled()) {
            idleSteps_ = 0;
            continue;
        }
        const ULONGLONG now = KeQueryInterruptTime();
        auto until = [now](ULONGLONG next) {
            return std::chrono::microseconds(next > now ? (next - now + 9) / 10 : 1);
        };
        const auto busEvent = bus_.NextEventTime();
        idleSteps_ = busEvent ? 0 : std::min(idleSteps_ + 1, longestDoubling);
        auto step = busEvent ? until(*busEvent) : idleStep_ * (1 << (idleSteps_ - 1));
        if (const auto deadline = ksim::NextWaitDeadline()) step = std::min(step, until(*deadline));
        ksim::AdvanceClock(step);
        bus_.ClockMoved();
    }
}
}  // namespace sim

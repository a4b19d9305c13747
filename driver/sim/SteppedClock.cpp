#include "driver/sim/SteppedClock.h"

#include <algorithm>

#include "driver/kernel/Clock.h"

namespace sim {
SteppedClock::SteppedClock(UsbBus& bus, std::chrono::microseconds largestStep)
    : bus_(bus), largestStep_(largestStep) {
    ksim::SetClockSpeed(0);
    thread_ = std::thread([this] { run(); });
}

SteppedClock::~SteppedClock() {
    stopping_ = true;
    thread_.join();
    ksim::SetClockSpeed(1);
}

// Threads that the bus woke (the driver's worker, a reader) get a moment to hand the bus their
// next request before the clock moves on.
void SteppedClock::run() {
    while (!stopping_) {
        if (!bus_.WaitUntilIdle(std::chrono::milliseconds(10))) continue;
        std::this_thread::yield();
        if (!bus_.WaitUntilIdle(std::chrono::milliseconds(0))) continue;
        const ULONGLONG now = KeQueryInterruptTime();
        auto step = largestStep_;
        if (const auto next = bus_.NextEventTime(); next && *next > now)
            step = std::min(step, std::chrono::microseconds((*next - now + 9) / 10));
        ksim::AdvanceClock(std::max(step, std::chrono::microseconds(1)));
        bus_.ClockMoved();
    }
}
}  // namespace sim

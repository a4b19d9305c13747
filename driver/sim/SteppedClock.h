// Simulated time that stands still while the bus has work it can do now, and moves on to the
// bus's next event (never more than `largestStep` at once) whenever it has none. Long serial
// transfers then take as little real time as the machine needs to move their bytes, and no
// byte is lost to a test thread that the machine held up: the line waits for it.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "driver/sim/UsbBus.h"

namespace sim {
class SteppedClock {
  public:
    SteppedClock(UsbBus& bus, std::chrono::microseconds largestStep);
    ~SteppedClock();  // the clock runs at real-time speed again
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

  private:
    void run();

    UsbBus& bus_;
    const std::chrono::microseconds largestStep_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
}  // namespace sim

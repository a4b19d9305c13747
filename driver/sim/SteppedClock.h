// Simulated time that stands still while the bus has work it can do now, and moves on whenever
// it has none: to the bus's next request falling due, or by `idleStep` when the bus expects
// nothing, and never past the end of a wait with a time limit. Long serial transfers then take
// as little real time as the machine needs to move their bytes, and no byte is lost to a thread
// that the machine held up: the line waits for it. A program's own threads that feed or drain
// the line join the simulation (ksim::SimulationThread) so that the clock waits for them too. Pick
// an idle step of a few character times, so that a thread that was late to hand the bus its next
// request costs the line little; idle steps in a row double (up to 16 idle steps), so that long
// waits pass in fewer steps.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "driver/sim/UsbBus.h"

namespace sim {
class SteppedClock {
  public:
    SteppedClock(UsbBus& bus, std::chrono::microseconds idleStep);
    ~SteppedClock();  // the clock runs at real-time speed again
    SteppedClock(const SteppedClock&) = delete;
    SteppedClock& operator=(const SteppedClock&) = delete;

  private:
    bool settled();
    void run();

    UsbBus& bus_;
    const std::chrono::microseconds idleStep_;
    int idleSteps_ = 0;  // in a row, with nothing else going on
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
}  // namespace sim

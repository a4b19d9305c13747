// Simulated time for a test that checks how long the driver waits: the clock stands still while
// the test's own thread, the bus or any system thread can act, and otherwise moves straight to
// the next bus event or wait deadline. A wait then lasts exactly its simulated time however
// slowly the machine runs the test, and a driver's time limit never passes while a thread
// that would meet it is merely held up.
#pragma once

#include <algorithm>
#include <chrono>

#include "driver/kernel/Thread.h"
#include "driver/sim/SteppedClock.h"

class SteppedTime {
  public:
    explicit SteppedTime(sim::UsbBus& bus,
                         std::chrono::microseconds idleStep = std::chrono::milliseconds(1))
        : clock_(bus, idleStep) {}

    // Lets `span` of simulated time pass for the test's thread (what is due meanwhile happens).
    static void Sleep(std::chrono::microseconds span) {
        LARGE_INTEGER interval{-LONGLONG(span.count()) * 10};
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
    }

    // Lets simulated time pass until `condition` holds, looking after 1 ms and then at doubling
    // intervals of up to 64 ms; false if it still does not after `limit` of simulated time,
    // which no load on the machine stretches.
    template <typename Condition>
    static bool Until(Condition condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        std::chrono::milliseconds interval{1}, waited{0};
        while (!condition()) {
            if (waited >= limit) return false;
            Sleep(interval);
            waited += interval;
            interval = std::min(interval * 2, std::chrono::milliseconds(64));
        }
        return true;
    }

  private:
    // Joined before the clock starts and left after it stops, so that no step is taken while
    // this thread runs.
    ksim::SimulationThread self_;
    sim::SteppedClock clock_;
};

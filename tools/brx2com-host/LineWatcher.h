// Takes what the simulated chip sends on its line and gives it to the far end. The chip
// produces its output lazily, as time passes, so there is nothing to wait on: the watcher looks
// every millisecond while bytes are on their way and sleeps once the line has been quiet for a
// while, until the port hands the chip bytes again.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/sim/SerialSide.h"

class LineWatcher {
  public:
    using Sink = std::function<void(const std::vector<UCHAR>&)>;
    LineWatcher(sim::SerialSide& side, Sink sink);
    ~LineWatcher();
    LineWatcher(const LineWatcher&) = delete;
    LineWatcher& operator=(const LineWatcher&) = delete;

    // Bytes are on their way to the chip.
    void Nudge();

  private:
    void run();
    void watchUntilQuiet();

    sim::SerialSide& side_;
    Sink sink_;
    std::mutex mutex_;
    std::condition_variable nudged_;
    bool pending_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

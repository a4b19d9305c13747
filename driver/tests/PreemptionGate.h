// Holds a thread at a preemption point of the simulated kernel until the test lets it go, so
// that a test can open the window between two steps of a driver routine on purpose.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "driver/kernel/Preemption.h"

class PreemptionGate {
  public:
    using Match = std::function<bool(ksim::KernelCall call, PVOID object)>;
    // Holds the first thread whose call matches; later calls pass.
    explicit PreemptionGate(Match match);
    ~PreemptionGate();  // lets the held thread go and removes the hook
    PreemptionGate(const PreemptionGate&) = delete;
    PreemptionGate& operator=(const PreemptionGate&) = delete;

    bool WaitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void Release();

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        Match match;
        bool used = false;
        bool held = false;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

// A gate for `call` on `object`, by any thread.
PreemptionGate::Match CallOn(ksim::KernelCall call, PVOID object);

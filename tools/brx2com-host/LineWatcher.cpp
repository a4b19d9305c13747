/*
 * Runs one thread that collects the simulated chip's output and passes it to the sink. Nudge sets
 * a flag under the mutex and wakes the thread, which then looks at the line again and again until
 * it falls quiet. The sink is called on this thread with the mutex released, so it may call Nudge
 * itself.
 */
#include "tools/brx2com-host/LineWatcher.h"

#include <chrono>

namespace {
using namespace std::chrono_literals;
constexpr auto kLookEvery = 1ms;
// Longer than the port takes to hand queued bytes to the chip.
constexpr auto kQuietAfter = 100ms;
}  // namespace

LineWatcher::LineWatcher(sim::SerialSide& side, Sink sink)
    : side_(side), sink_(std::move(sink)), thread_([this] { run(); }) {}

// Must not run from within the sink: the thread would then be joining itself.
LineWatcher::~LineWatcher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    nudged_.notify_all();
    thread_.join();
}

void LineWatcher::Nudge() {
    {
        std::lock_guard lock(mutex_);
        pending_ = true;
    }
    nudged_.notify_all();
}

void LineWatcher::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        nudged_.wait(lock, [this] { return pending_ || stopping_; });
        if (stopping_) return;
        pending_ = false;
        lock.unlock();
        watchUntilQuiet();
        lock.lock();
    }
}

void LineWatcher::watchUntilQuiet() {
    auto lastActivity = std::chrono::steady_clock::now();
    while (true) {
        {
            std::unique_lock lock(mutex_);
            // The condition asks for stopping_ alone, so a nudge does not end the pause early; it
            // is picked up on the next line.
            if (nudged_.wait_for(lock, kLookEvery, [this] { return stopping_; })) return;
            if (pending_) lastActivity = std::chrono::steady_clock::now();
            pending_ = false;
        }
        const std::vector<UCHAR> output = side_.TakeReceived();
        const auto now = std::chrono::steady_clock::now();
        // Bytes still buffered count as activity even when none came out in this look: at 75 baud
        // a 10-bit character takes 133 ms, longer than kQuietAfter.
        if (!output.empty() || side_.TransmitBuffered() > 0) lastActivity = now;
        if (!output.empty()) sink_(output);
        if (now - lastActivity > kQuietAfter) return;
    }
}

/*
 * Runs driver work items on a small set of detached threads. Queueing appends an item to a
 * first-in, first-out queue, and a worker takes it from the front and calls its routine with the
 * lock released. One mutex guards the queue, the set of live items and the counters. Workers and
 * WaitForWorkItems sleep on the same condition variable, so wake-ups go to all waiters.
 */
#include "driver/kernel/WorkItem.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "driver/kernel/Irql.h"
#include "driver/kernel/Pool.h"
#include "driver/kernel/Violation.h"

struct IO_WORKITEM {
    PDEVICE_OBJECT device;
    PIO_WORKITEM_ROUTINE routine;
    PVOID context;
    bool queued;
};

namespace {
constexpr int workerThreads = 2;  // a routine may block; another item still gets a thread

// The system's worker threads live as long as the process, like a kernel's; so does their
// queue, which is therefore never destroyed.
struct WorkQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<PIO_WORKITEM> queue;
    // Items are looked up here by address before they are dereferenced, so an unknown pointer is
    // reported without being read.
    std::unordered_set<PIO_WORKITEM> live;
    // Routines now being called; their items have already left the queue.
    int running = 0;
    int threads = 0;
    bool held = false;
};

WorkQueue& workQueue() {
    static auto* queue = new WorkQueue;
    return *queue;
}

void runItem(PIO_WORKITEM_ROUTINE routine, PDEVICE_OBJECT device, PVOID context) {
    routine(device, context);  // the item may be freed in here: it is not touched afterwards
    // A raised level is reported and then lowered, so that the next routine does not inherit it.
    if (KeGetCurrentIrql() != IO_WORKITEM_ROUTINE_IRQL) {
        KeReportViolation("a work item routine returned at IRQL %u", KeGetCurrentIrql());
        KeLowerIrql(PASSIVE_LEVEL);
    }
}

void workerMain() {
    auto& state = workQueue();
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.changed.wait(lock, [&] { return !state.queue.empty() && !state.held; });
        PIO_WORKITEM item = state.queue.front();
        state.queue.pop_front();
        // Cleared before the call, so the routine can queue its own item again. The other worker
        // may then start the second run before the first has returned.
        item->queued = false;
        // Copied under the lock, because once it is released the item may be freed or queued again
        // with another routine and context.
        const auto routine = item->routine;
        PDEVICE_OBJECT device = item->device;
        PVOID context = item->context;
        // Raised before the lock is released; otherwise WaitForWorkItems could see an empty queue
        // and nothing running while this routine is about to start.
        ++state.running;
        lock.unlock();
        runItem(routine, device, context);
        lock.lock();
        --state.running;
        state.changed.notify_all();
    }
}
}  // namespace

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device) {
    KiAssertIrqlAtMost(DISPATCH_LEVEL, "IoAllocateWorkItem");
    auto* item = static_cast<PIO_WORKITEM>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(IO_WORKITEM), ksim::workItemPoolTag));
    if (item == nullptr) return nullptr;
    *item = IO_WORKITEM{device, nullptr, nullptr, false};
    auto& state = workQueue();
    std::lock_guard lock(state.mutex);
    state.live.insert(item);
    return item;
}

VOID IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE,
                     PVOID context) {
    KiAssertIrqlAtMost(DISPATCH_LEVEL, "IoQueueWorkItem");
    auto& state = workQueue();
    std::lock_guard lock(state.mutex);
    if (!state.live.contains(item)) {
        KeReportViolation("IoQueueWorkItem of %p, which is no allocated work item", (void*)item);
        return;
    }
    // A second request is dropped, and the routine and context of the first stay in force.
    if (item->queued) {
        KeReportViolation("IoQueueWorkItem of an item that is already queued");
        return;
    }
    item->routine = routine;
    item->context = context;
    item->queued = true;
    state.queue.push_back(item);
    // Threads start with the first item queued and are then reused. A new one blocks on the mutex
    // until this call returns.
    for (; state.threads < workerThreads; ++state.threads) std::thread(workerMain).detach();
    state.changed.notify_all();
}

// An item still queued is taken off the queue, so that its routine never runs on freed memory.
VOID IoFreeWorkItem(PIO_WORKITEM item) {
    KiAssertIrqlAtMost(DISPATCH_LEVEL, "IoFreeWorkItem");
    auto& state = workQueue();
    {
        std::lock_guard lock(state.mutex);
        if (state.live.erase(item) == 0) {
            KeReportViolation(
                "IoFreeWorkItem of %p, which is no allocated work item (freed twice?)",
                (void*)item);
            return;
        }
        // An item whose routine is already running has this flag clear, so freeing it from inside
        // the routine is no violation.
        if (item->queued) {
            KeReportViolation("IoFreeWorkItem of an item whose routine has not run yet");
            std::erase(state.queue, item);
        }
    }
    // By now the item is in neither the set nor the queue, so no worker can pick it up.
    ExFreePoolWithTag(item, ksim::workItemPoolTag);
}

bool KiWorkItemQueuedFor(PDEVICE_OBJECT device) {
    auto& state = workQueue();
    std::lock_guard lock(state.mutex);
    return std::any_of(state.queue.begin(), state.queue.end(),
                       [&](PIO_WORKITEM item) { return item->device == device; });
}

namespace ksim {
// While items are held in the queue, this waits out the whole limit and returns false.
bool WaitForWorkItems(std::chrono::milliseconds limit) {
    auto& state = workQueue();
    std::unique_lock lock(state.mutex);
    return state.changed.wait_for(lock, limit,
                                  [&] { return state.queue.empty() && state.running == 0; });
}

// Holding does not stop a routine that has already started.
void HoldWorkItems(bool hold) {
    auto& state = workQueue();
    std::lock_guard lock(state.mutex);
    state.held = hold;
    state.changed.notify_all();
}

SIZE_T LiveWorkItems() {
    auto& state = workQueue();
    std::lock_guard lock(state.mutex);
    return state.live.size();
}

// The running and thread counts stay as they are, since the workers outlive a reset and a routine
// still in progress will lower its count.
void ResetWorkItems() {
    auto& state = workQueue();
    std::lock_guard lock(state.mutex);
    state.queue.clear();
    state.live.clear();
    state.held = false;
}
}  // namespace ksim

/*
 * Implements events, waits and delays on top of one mutex and a list of waiting threads. A wait
 * puts a Waiter on the list, sleeps on its own condition variable and checks its objects again
 * after each wake-up; a signal sets the object's state and wakes the waiters that name it.
 * Deadlines are in simulated time, so a change of the clock must wake the timed waits to let them
 * measure again. The same list tells the simulation whether its threads are all blocked and which
 * deadline comes next.
 */
#include "driver/kernel/Dispatcher.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "driver/kernel/Clock.h"
#include "driver/kernel/DispatcherInternal.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Preemption.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Violation.h"

namespace {
bool isSignalled(const DISPATCHER_HEADER* header) { return header->SignalState > 0; }

// A satisfied wait consumes the signal of a synchronization event.
void consume(DISPATCHER_HEADER* header) {
    if (header->Type == EventSynchronizationObject) header->SignalState = 0;
}

bool isValidObject(const DISPATCHER_HEADER* header) {
    return header->Type == EventNotificationObject || header->Type == EventSynchronizationObject ||
           header->Type == ThreadObject;
}

// The deadline in simulated ticks, or nothing for a wait without limit.
std::optional<ULONGLONG> deadlineOf(PLARGE_INTEGER timeout) {
    if (timeout == nullptr) return std::nullopt;
    // A relative time becomes absolute here: -10000 at time 50000 gives 60000. Zero gives the
    // present time, so the wait checks its objects once and then times out without sleeping.
    if (timeout->QuadPart <= 0) return KeQueryInterruptTime() + ULONGLONG(-timeout->QuadPart);
    return ULONGLONG(timeout->QuadPart);
}

void checkBlockingAllowed(PLARGE_INTEGER timeout, const char* what) {
    const bool mayBlock = timeout == nullptr || timeout->QuadPart != 0;
    // Only a zero time-out is a mere poll, and it is therefore allowed at any level.
    if (mayBlock) KiAssertIrqlAtMost(APC_LEVEL, what);
}

// Signals and ends of waits so far: while it does not change, no thread was woken.
std::atomic<ULONGLONG> activity{0};

// A thread in a wait, listed under the dispatcher lock. It is woken only by a signal of one of
// its objects, or by the clock when it waits with a time limit.
struct Waiter {
    std::condition_variable wake;
    PVOID* objects;
    ULONG count;
    std::optional<ULONGLONG> deadline;
    std::function<bool()> satisfied;  // what would end the wait
    bool simulationThread;
};

std::vector<Waiter*>& waiting() {
    static std::vector<Waiter*> threads;
    return threads;
}

// Heard when a thread that takes part in the simulation begins a wait: only then can all of
// them become blocked.
std::condition_variable& simulationWaiterAdded() {
    static std::condition_variable added;
    return added;
}

// Wakes every waiter that names the object, even for a synchronization event: the first to get the
// lock consumes the signal, and the others find it gone and sleep on. The caller holds the
// dispatcher lock.
void wakeWaitersOf(const DISPATCHER_HEADER* header) {
    for (Waiter* waiter : waiting())
        if (std::find(waiter->objects, waiter->objects + waiter->count, header) !=
            waiter->objects + waiter->count)
            waiter->wake.notify_one();
}

// Runs with the dispatcher lock held. Being listed is not enough to count as blocked: a waiter
// whose deadline has passed or whose objects are signalled is about to run, although it has not
// left the list yet. With three simulation threads, two such waits and one running thread give
// false.
bool threadsBlockedLocked() {
    const ULONGLONG now = KeQueryInterruptTime();
    SIZE_T blocked = 0;
    for (const Waiter* waiter : waiting()) {
        if (!waiter->simulationThread) continue;
        if ((waiter->deadline && now >= *waiter->deadline) || waiter->satisfied()) return false;
        ++blocked;
    }
    return blocked == KiSimulationThreads();
}

// Waits under `lock` until `satisfied` holds or the deadline passes.
template <typename Predicate>
bool waitUntil(std::unique_lock<std::mutex>& lock, PVOID* objects, ULONG count,
               std::optional<ULONGLONG> deadline, Predicate satisfied) {
    // The entry lives on this thread's stack and the list holds only its address, so it must be
    // removed before the function returns.
    Waiter self{
        {}, objects, count, deadline, [&] { return satisfied(); }, KiTakesPartInSimulation()};
    waiting().push_back(&self);
    if (self.simulationThread) simulationWaiterAdded().notify_all();
    // Takes the entry off the list on both ways out. The caller's lock is still held then, so
    // nobody walking the list meets a dead entry.
    struct Leave {
        Waiter* self;
        ~Leave() {
            std::erase(waiting(), self);
            ++activity;
        }
    } leave{&self};
    // The condition is tested before the deadline, so a signal that is already there wins over a
    // time-out that is due. Looping also covers spurious wake-ups and clock changes.
    while (!satisfied()) {
        if (!deadline) {
            self.wake.wait(lock);
            continue;
        }
        const ULONGLONG now = KeQueryInterruptTime();
        if (now >= *deadline) return false;
        self.wake.wait_for(lock, ksim::RealDurationOf(LONGLONG(*deadline - now)));
    }
    return true;
}
}  // namespace

std::mutex& KiDispatcherLock() {
    static std::mutex lock;
    return lock;
}

void KiWakeAllWaiters() {
    std::lock_guard lock(KiDispatcherLock());
    for (Waiter* waiter : waiting())
        if (waiter->deadline) waiter->wake.notify_one();
}

ULONGLONG ksim::DispatcherActivity() { return activity.load(); }

bool ksim::WaitUntilThreadsBlocked(std::chrono::microseconds limit) {
    std::unique_lock lock(KiDispatcherLock());
    return simulationWaiterAdded().wait_for(lock, limit, threadsBlockedLocked);
}

std::optional<ULONGLONG> ksim::NextWaitDeadline() {
    std::lock_guard lock(KiDispatcherLock());
    std::optional<ULONGLONG> next;
    // The first deadline found is compared with itself, which makes it the starting minimum.
    // Without timed waits the result stays empty.
    for (const Waiter* waiter : waiting())
        if (waiter->deadline) next = std::min(next.value_or(*waiter->deadline), *waiter->deadline);
    return next;
}

VOID KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    event->Header.Type =
        type == NotificationEvent ? EventNotificationObject : EventSynchronizationObject;
    std::lock_guard lock(KiDispatcherLock());
    event->Header.SignalState = state ? 1 : 0;
}

LONG KeSetEvent(PKEVENT event, KPRIORITY, BOOLEAN) {
    // Comes before the lock, which is not recursive: a thread that already held it could not enter
    // the dispatcher again.
    KiPreemptionPoint(ksim::KernelCall::SetEvent, event);
    std::lock_guard lock(KiDispatcherLock());
    ++activity;
    const LONG previous = event->Header.SignalState;
    event->Header.SignalState = 1;
    wakeWaitersOf(&event->Header);
    return previous;
}

VOID KeClearEvent(PKEVENT event) {
    KiPreemptionPoint(ksim::KernelCall::ClearEvent, event);
    std::lock_guard lock(KiDispatcherLock());
    event->Header.SignalState = 0;
}

LONG KeReadStateEvent(PKEVENT event) {
    std::lock_guard lock(KiDispatcherLock());
    return event->Header.SignalState;
}

VOID KiSignalObject(DISPATCHER_HEADER* header) {
    std::lock_guard lock(KiDispatcherLock());
    header->SignalState = 1;
    wakeWaitersOf(header);
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout) {
    PVOID objects[] = {object};
    return KeWaitForMultipleObjects(1, objects, WaitAny, reason, mode, alertable, timeout, nullptr);
}

NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType, KWAIT_REASON,
                                  KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout,
                                  PKWAIT_BLOCK waitBlocks) {
    checkBlockingAllowed(timeout, "a blocking wait");
    if (count > THREAD_WAIT_OBJECTS && waitBlocks == nullptr)
        KeBugCheckEx(0xC, count, 0, 0, 0);  // too many objects without wait blocks
    auto header = [&](ULONG i) { return static_cast<DISPATCHER_HEADER*>(objects[i]); };
    for (ULONG i = 0; i < count; ++i)
        if (!isValidObject(header(i))) KeBugCheckEx(0x4A, ULONG_PTR(objects[i]), 0, 0, 0);

    const auto deadline = deadlineOf(timeout);
    std::unique_lock lock(KiDispatcherLock());
    ULONG satisfiedIndex = 0;
    // The predicate and the consumption below run under one hold of the lock, so no other thread
    // can take the signal in between. WaitAll consumes nothing until every object is signalled at
    // once.
    const bool satisfied = waitUntil(lock, objects, count, deadline, [&] {
        if (waitType == WaitAll) {
            for (ULONG i = 0; i < count; ++i)
                if (!isSignalled(header(i))) return false;
            return true;
        }
        for (ULONG i = 0; i < count; ++i) {
            if (isSignalled(header(i))) {
                satisfiedIndex = i;
                return true;
            }
        }
        return false;
    });
    if (!satisfied) return STATUS_TIMEOUT;
    if (waitType == WaitAll) {
        for (ULONG i = 0; i < count; ++i) consume(header(i));
        return STATUS_SUCCESS;
    }
    // WaitAny takes the lowest signalled index and consumes only that object: with objects 1 and 2
    // signalled, the result is STATUS_WAIT_0 + 1 and object 2 keeps its signal.
    consume(header(satisfiedIndex));
    return STATUS_WAIT_0 + NTSTATUS(satisfiedIndex);
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
    checkBlockingAllowed(interval, "KeDelayExecutionThread");
    std::unique_lock lock(KiDispatcherLock());
    // No object can end this wait, so only the deadline does, and the time-out counts as success.
    waitUntil(lock, nullptr, 0, deadlineOf(interval), [] { return false; });
    return STATUS_SUCCESS;
}

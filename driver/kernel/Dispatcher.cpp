#include "driver/kernel/Dispatcher.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "driver/kernel/Clock.h"
#include "driver/kernel/DispatcherInternal.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/Preemption.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Violation.h"

namespace {
std::condition_variable& waiters() {
    static std::condition_variable cv;
    return cv;
}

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
    if (timeout->QuadPart <= 0) return KeQueryInterruptTime() + ULONGLONG(-timeout->QuadPart);
    return ULONGLONG(timeout->QuadPart);
}

void checkBlockingAllowed(PLARGE_INTEGER timeout, const char* what) {
    const bool mayBlock = timeout == nullptr || timeout->QuadPart != 0;
    if (mayBlock) KiAssertIrqlAtMost(APC_LEVEL, what);
}

// Signals and ends of waits so far: while it does not change, no thread was woken.
std::atomic<ULONGLONG> activity{0};

// The deadlines of the waits in progress, under the dispatcher lock.
std::multiset<ULONGLONG>& deadlines() {
    static std::multiset<ULONGLONG> pending;
    return pending;
}

class DeadlineEntry {
  public:
    explicit DeadlineEntry(std::optional<ULONGLONG> deadline) {
        if (deadline) entry_ = deadlines().insert(*deadline);
    }
    ~DeadlineEntry() {
        if (entry_) deadlines().erase(*entry_);
    }
    DeadlineEntry(const DeadlineEntry&) = delete;
    DeadlineEntry& operator=(const DeadlineEntry&) = delete;

  private:
    std::optional<std::multiset<ULONGLONG>::iterator> entry_;
};

// The system threads in a wait, under the dispatcher lock: what would end each one's wait.
struct SystemWaiter {
    std::function<bool()> satisfied;
    std::optional<ULONGLONG> deadline;
};

std::vector<const SystemWaiter*>& systemWaiters() {
    static std::vector<const SystemWaiter*> waiting;
    return waiting;
}

class SystemWaiterEntry {
  public:
    SystemWaiterEntry(std::function<bool()> satisfied, std::optional<ULONGLONG> deadline)
        : waiter_{std::move(satisfied), deadline}, listed_(KiCurrentSystemThread() != nullptr) {
        if (listed_) systemWaiters().push_back(&waiter_);
    }
    ~SystemWaiterEntry() {
        if (listed_) std::erase(systemWaiters(), &waiter_);
    }
    SystemWaiterEntry(const SystemWaiterEntry&) = delete;
    SystemWaiterEntry& operator=(const SystemWaiterEntry&) = delete;

  private:
    SystemWaiter waiter_;
    bool listed_;
};

// Waits under `lock` until `satisfied` holds or the deadline passes.
template <typename Predicate>
bool waitUntil(std::unique_lock<std::mutex>& lock, std::optional<ULONGLONG> deadline,
               Predicate satisfied) {
    const DeadlineEntry entry(deadline);
    const SystemWaiterEntry waiter([&] { return satisfied(); }, deadline);
    struct Ended {
        ~Ended() { ++activity; }
    } ended;
    while (!satisfied()) {
        if (!deadline) {
            waiters().wait(lock);
            continue;
        }
        const ULONGLONG now = KeQueryInterruptTime();
        if (now >= *deadline) return false;
        waiters().wait_for(lock, ksim::RealDurationOf(LONGLONG(*deadline - now)));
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
    waiters().notify_all();
}

void KiWakeAllWaitersLocked() { waiters().notify_all(); }

ULONGLONG ksim::DispatcherActivity() { return activity.load(); }

bool ksim::SystemThreadsBlocked() {
    std::lock_guard lock(KiDispatcherLock());
    const auto& waiting = systemWaiters();
    if (waiting.size() != KiRunningSystemThreads()) return false;
    const ULONGLONG now = KeQueryInterruptTime();
    return std::none_of(waiting.begin(), waiting.end(), [now](const SystemWaiter* waiter) {
        return (waiter->deadline && now >= *waiter->deadline) || waiter->satisfied();
    });
}

std::optional<ULONGLONG> ksim::NextWaitDeadline() {
    std::lock_guard lock(KiDispatcherLock());
    if (deadlines().empty()) return std::nullopt;
    return *deadlines().begin();
}

VOID KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) {
    event->Header.Type =
        type == NotificationEvent ? EventNotificationObject : EventSynchronizationObject;
    std::lock_guard lock(KiDispatcherLock());
    event->Header.SignalState = state ? 1 : 0;
}

LONG KeSetEvent(PKEVENT event, KPRIORITY, BOOLEAN) {
    KiPreemptionPoint(ksim::KernelCall::SetEvent, event);
    std::lock_guard lock(KiDispatcherLock());
    ++activity;
    const LONG previous = event->Header.SignalState;
    event->Header.SignalState = 1;
    waiters().notify_all();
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
    waiters().notify_all();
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
    const bool satisfied = waitUntil(lock, deadline, [&] {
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
    consume(header(satisfiedIndex));
    return STATUS_WAIT_0 + NTSTATUS(satisfiedIndex);
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
    checkBlockingAllowed(interval, "KeDelayExecutionThread");
    std::unique_lock lock(KiDispatcherLock());
    waitUntil(lock, deadlineOf(interval), [] { return false; });
    return STATUS_SUCCESS;
}

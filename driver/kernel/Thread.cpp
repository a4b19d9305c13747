/*
 * Runs each system thread on a std::thread paired with a waitable thread object.
 * PsCreateSystemThread counts and registers the thread, runThread calls the start routine, and
 * PsTerminateSystemThread ends it early by an exception that runThread catches. The shared book
 * counts running and joined threads, while thread-local variables tell what kind of thread is
 * calling.
 */
#include "driver/kernel/Thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "driver/kernel/Irql.h"
#include "driver/kernel/ObjectManager.h"
#include "driver/kernel/Preemption.h"
#include "driver/kernel/Status.h"
#include "driver/kernel/Violation.h"

namespace {
constexpr KPRIORITY defaultPriority = 8;

struct SystemThread {
    KTHREAD object;
    std::thread thread;
};

struct ThreadTermination {
    NTSTATUS status;
};

struct ThreadBook {
    std::mutex mutex;
    std::condition_variable ended;
    SIZE_T running = 0;
    SIZE_T joined = 0;  // program threads in the simulation
    SIZE_T created = 0;
    NTSTATUS injectedFailure = STATUS_SUCCESS;
    ULONG failuresLeft = 0;
};

ThreadBook& book() {
    static ThreadBook state;
    return state;
}

thread_local PKTHREAD currentThread = nullptr;
thread_local bool joinedSimulation = false;

PKTHREAD callerThreadObject() {
    // One object per thread, valid until that thread ends.
    thread_local KTHREAD callerThread{{ThreadObject, 0}, defaultPriority};
    return &callerThread;
}

// The last reference may be dropped by the thread itself at the end of runThread; a thread cannot
// join itself, so it detaches.
void destroy(SystemThread* record) {
    if (record->thread.get_id() == std::this_thread::get_id())
        record->thread.detach();
    else
        record->thread.join();
    delete record;
}

void runThread(SystemThread* record, PKSTART_ROUTINE startRoutine, PVOID context) {
    currentThread = &record->object;
    try {
        startRoutine(context);
    } catch (const ThreadTermination&) {
    }
    if (KeGetCurrentIrql() != KSTART_ROUTINE_IRQL)
        KeReportViolation("a system thread ended at IRQL %u", KeGetCurrentIrql());
    // Signalled before the reference is dropped, because the record may be deleted by that call
    // and must not be used afterwards.
    KiSignalObject(&record->object.Header);
    ObfDereferenceObject(&record->object);  // the reference the running thread held
    auto& state = book();
    std::lock_guard lock(state.mutex);
    // Counted down after the reference is gone, so when WaitForSystemThreads succeeds, no system
    // thread still holds its own object.
    --state.running;
    state.ended.notify_all();
}
}  // namespace

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ACCESS_MASK, POBJECT_ATTRIBUTES, HANDLE,
                              PCLIENT_ID, PKSTART_ROUTINE startRoutine, PVOID context) {
    KiAssertIrqlAtMost(PASSIVE_LEVEL, "PsCreateSystemThread");
    auto& state = book();
    {
        std::lock_guard lock(state.mutex);
        // An injected failure returns before anything is counted or allocated.
        if (state.failuresLeft > 0) {
            --state.failuresLeft;
            return state.injectedFailure;
        }
        // Counted before the thread starts; otherwise a wait could see zero and return too early.
        ++state.running;
        ++state.created;
    }
    auto* record = new SystemThread{{{ThreadObject, 0}, defaultPriority}, {}};
    // The initial reference belongs to the running thread, so the object outlives a handle closed
    // early.
    ObpRegisterObject(&record->object, 1, [record] { destroy(record); });
    *threadHandle = ObpCreateHandle(&record->object);
    record->thread = std::thread(runThread, record, startRoutine, context);
    return STATUS_SUCCESS;
}

bool KiTakesPartInSimulation() { return currentThread != nullptr || joinedSimulation; }

SIZE_T KiSimulationThreads() {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    return state.running + state.joined;
}

NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus) {
    if (currentThread == nullptr) KeBugCheckEx(0x90, 0, 0, 0, 0);  // not a system thread
    KiPreemptionPoint(ksim::KernelCall::TerminateThread, currentThread);
    // Unwinds the driver's frames up to runThread, running their destructors on the way.
    throw ThreadTermination{exitStatus};
}

PKTHREAD KeGetCurrentThread() {
    return currentThread != nullptr ? currentThread : callerThreadObject();
}

KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority) {
    // Priority is a plain field that several threads may use at once, hence the atomic access.
    // Returns the previous priority.
    return std::atomic_ref<KPRIORITY>(thread->Priority).exchange(priority);
}

KPRIORITY KeQueryPriorityThread(PKTHREAD thread) {
    return std::atomic_ref<KPRIORITY>(thread->Priority).load();
}

namespace ksim {
SimulationThread::SimulationThread() {
    joinedSimulation = true;
    auto& state = book();
    std::lock_guard lock(state.mutex);
    ++state.joined;
}

SimulationThread::~SimulationThread() {
    joinedSimulation = false;
    auto& state = book();
    std::lock_guard lock(state.mutex);
    --state.joined;
}

// A count of 0 switches the injection off, whatever the status.
void FailThreadCreation(NTSTATUS status, ULONG count) {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    state.injectedFailure = status;
    state.failuresLeft = count;
}

bool WaitForSystemThreads(std::chrono::milliseconds limit) {
    auto& state = book();
    std::unique_lock lock(state.mutex);
    return state.ended.wait_for(lock, limit, [&] { return state.running == 0; });
}

SIZE_T SystemThreadsCreated() {
    auto& state = book();
    std::lock_guard lock(state.mutex);
    return state.created;
}
}  // namespace ksim

// System threads, their priorities and the thread objects that waits and references use.
#pragma once

#include <chrono>

#include "driver/kernel/Dispatcher.h"

struct KTHREAD {
    DISPATCHER_HEADER Header;  // signalled when the thread has ended
    KPRIORITY Priority;
};

// System thread's start routine: runs at PASSIVE_LEVEL and ends there.
using KSTART_ROUTINE = VOID(PVOID context);
constexpr KIRQL KSTART_ROUTINE_IRQL = PASSIVE_LEVEL;
using PKSTART_ROUTINE = KSTART_ROUTINE*;
struct OBJECT_ATTRIBUTES;
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;
struct CLIENT_ID;
using PCLIENT_ID = CLIENT_ID*;

constexpr ACCESS_MASK THREAD_ALL_ACCESS = 0x001F03FF;

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ACCESS_MASK access,
                              POBJECT_ATTRIBUTES attributes, HANDLE process, PCLIENT_ID clientId,
                              PKSTART_ROUTINE startRoutine, PVOID context);
[[noreturn]] NTSTATUS PsTerminateSystemThread(NTSTATUS exitStatus);
PKTHREAD KeGetCurrentThread();
KPRIORITY KeSetPriorityThread(PKTHREAD thread, KPRIORITY priority);
KPRIORITY KeQueryPriorityThread(PKTHREAD thread);

namespace ksim {
// A thread of a program that takes part in a simulation with a stepped clock (sim::SteppedClock),
// for as long as this object lives in it: like a system thread, while it runs outside a kernel
// wait, simulated time stands still.
class SimulationThread {
  public:
    SimulationThread();
    ~SimulationThread();
    SimulationThread(const SimulationThread&) = delete;
    SimulationThread& operator=(const SimulationThread&) = delete;
};

// The next thread creations fail with `status` (`count` of them).
void FailThreadCreation(NTSTATUS status, ULONG count);
// Waits until every system thread has run to its end; false if some still run after `limit`.
bool WaitForSystemThreads(std::chrono::milliseconds limit);
SIZE_T SystemThreadsCreated();
}  // namespace ksim

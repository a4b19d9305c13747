// Work items: a routine a driver hands to a system worker thread, where it runs at
// PASSIVE_LEVEL (so it may block), queued from any level up to DISPATCH_LEVEL.
#pragma once

#include <chrono>

#include "driver/kernel/KernelTypes.h"

struct IO_WORKITEM;
using PIO_WORKITEM = IO_WORKITEM*;
// Work-item routine: runs on a system worker thread at PASSIVE_LEVEL.
using IO_WORKITEM_ROUTINE = VOID(PDEVICE_OBJECT device, PVOID context);
constexpr KIRQL IO_WORKITEM_ROUTINE_IRQL = PASSIVE_LEVEL;
using PIO_WORKITEM_ROUTINE = IO_WORKITEM_ROUTINE*;
enum WORK_QUEUE_TYPE { CriticalWorkQueue = 0, DelayedWorkQueue = 1 };

// Null when no memory is left.
PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT device);
// Runs `routine(device, context)` on a worker thread. The item may be queued again once its
// routine has started, and freed from inside the routine.
VOID IoQueueWorkItem(PIO_WORKITEM item, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE queueType,
                     PVOID context);
VOID IoFreeWorkItem(PIO_WORKITEM item);

// True when an item of `device` is queued and its routine has not started yet.
bool KiWorkItemQueuedFor(PDEVICE_OBJECT device);

namespace ksim {
// The pool tag of work items, for tests that make their allocation fail.
constexpr ULONG workItemPoolTag = MakePoolTag('I', 'o', 'W', 'k');
// Waits until no item is queued or running; false if some still are after `limit`.
bool WaitForWorkItems(std::chrono::milliseconds limit);
// While held, queued items wait and no routine starts (a test's way to look at a queue).
void HoldWorkItems(bool hold);
// Items allocated and not freed.
SIZE_T LiveWorkItems();
// Forgets the items a run left behind (their memory goes with the pool's reset), and lets
// the queue run again.
void ResetWorkItems();
}  // namespace ksim

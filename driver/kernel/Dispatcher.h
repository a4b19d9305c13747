// Waitable objects (events, threads) and the waits on them.
#pragma once

#include "driver/kernel/KernelTypes.h"

enum KOBJECTS : UCHAR {
    EventNotificationObject = 0,
    EventSynchronizationObject = 1,
    ThreadObject = 6
};

struct DISPATCHER_HEADER {
    UCHAR Type;
    LONG SignalState;
};

struct KEVENT {
    DISPATCHER_HEADER Header;
};

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };

struct KWAIT_BLOCK {
    PVOID Unused;
};
using PKWAIT_BLOCK = KWAIT_BLOCK*;

constexpr ULONG THREAD_WAIT_OBJECTS = 3;  // waits on more objects need a wait-block array

VOID KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(PKEVENT event, KPRIORITY increment, BOOLEAN wait);
VOID KeClearEvent(PKEVENT event);
LONG KeReadStateEvent(PKEVENT event);

// Time-outs are in 100-ns units: negative = relative, positive = absolute interrupt time,
// null = no limit. Returns STATUS_SUCCESS / STATUS_WAIT_0 + index or STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout);
NTSTATUS KeWaitForMultipleObjects(ULONG count, PVOID objects[], WAIT_TYPE waitType,
                                  KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                                  PLARGE_INTEGER timeout, PKWAIT_BLOCK waitBlocks);
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval);

// Marks a waitable object signalled or not under the dispatcher lock (threads use it at exit).
VOID KiSignalObject(DISPATCHER_HEADER* header);

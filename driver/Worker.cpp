/*
 * Runs one system thread per device that calls the serial-port driver's write callback whenever
 * transmission is kicked. Starting creates the events and the thread; stopping sets StopEvent and
 * blocks until the thread answers through ThreadExitEvent. WorkerThread doubles as the mark that a
 * worker exists.
 */
#include "driver/Brx2com.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/ObjectManager.h"

namespace {
// In the real-time priority range (16 to 31), so ordinary threads do not preempt the worker.
constexpr KPRIORITY workerPriority = 17;
}

// One worker per device: a second start keeps the worker that is already running.
NTSTATUS USB2SER_Create_Thread(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    if (extension->WorkerThread != nullptr) return STATUS_SUCCESS;
    // The events must be ready before the thread is created, since it may wait on them at once.
    KeInitializeEvent(&extension->StopEvent, NotificationEvent, FALSE);
    KeInitializeEvent(&extension->TxKickEvent, SynchronizationEvent, FALSE);
    KeInitializeEvent(&extension->ThreadExitEvent, NotificationEvent, FALSE);
    HANDLE handle;
    const NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr,
                                                 nullptr, USB2SER_Thread_Main, DeviceObject);
    if (!NT_SUCCESS(status)) return status;
    PVOID thread = nullptr;
    ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &thread, nullptr);
    extension->WorkerThread = static_cast<PKTHREAD>(thread);
    // The object reference outlives the handle; USB2SER_Kill_Thread gives it back.
    ZwClose(handle);
    return STATUS_SUCCESS;
}

// A device that never started has no worker to end.
VOID USB2SER_Kill_Thread(PDEVICE_OBJECT DeviceObject) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    if (extension->WorkerThread == nullptr) return;
    KeSetEvent(&extension->StopEvent, IO_NO_INCREMENT, FALSE);
    KeWaitForSingleObject(&extension->ThreadExitEvent, Executive, KernelMode, FALSE, nullptr);
    ObfDereferenceObject(extension->WorkerThread);
    extension->WorkerThread = nullptr;
}

VOID USB2SER_Thread_Main(PVOID Context) {
    auto* device = static_cast<PDEVICE_OBJECT>(Context);
    PDEVICE_EXTENSION extension = USB2SER_Extension(device);
    KeSetPriorityThread(KeGetCurrentThread(), workerPriority);
    // StopEvent comes first because a WaitAny wait reports the lowest signalled index: with both
    // set, the worker ends instead of writing again.
    PVOID events[] = {&extension->StopEvent, &extension->TxKickEvent};
    for (;;) {
        const NTSTATUS woken = KeWaitForMultipleObjects(2, events, WaitAny, Executive, KernelMode,
                                                        FALSE, nullptr, nullptr);
        if (woken == STATUS_WAIT_0) {
            KeSetEvent(&extension->ThreadExitEvent, IO_NO_INCREMENT, FALSE);
            PsTerminateSystemThread(STATUS_SUCCESS);
        }
        // Read once into a local, so the pointer tested for null is the one called even if the
        // callback is replaced meanwhile.
        WRITEOUTQUEUE* writeOutQueue = InterlockedReadPointer(&pWriteOutQueue);
        if (writeOutQueue != nullptr && ReadBooleanAcquire(&extension->PortIsOpen) &&
            !ReadBooleanAcquire(&extension->Removing))
            writeOutQueue(InterlockedRead(&extension->PortNumber));
    }
}

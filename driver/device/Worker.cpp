#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/ObjectManager.h"
#include "driver/serial/SerialServices.h"

namespace {
constexpr KPRIORITY workerPriority = 17;
}

// One worker per device: a second start keeps the worker that is already running.
NTSTATUS USB2SER_Create_Thread(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    if (extension->WorkerThread != nullptr) return STATUS_SUCCESS;
    KeInitializeEvent(&extension->StopEvent, NotificationEvent, FALSE);
    KeInitializeEvent(&extension->TxKickEvent, SynchronizationEvent, FALSE);
    KeInitializeEvent(&extension->ThreadExitEvent, NotificationEvent, FALSE);
    HANDLE handle;
    NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                           USB2SER_Thread_Main, DeviceObject);
    if (!NT_SUCCESS(status)) return status;
    PVOID thread = nullptr;
    status =
        ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &thread, nullptr);
    if (!NT_SUCCESS(status)) {
        // Nothing could wait for the thread later: it is ended while its handle still names it.
        KeSetEvent(&extension->StopEvent, IO_NO_INCREMENT, FALSE);
        ZwWaitForSingleObject(handle, FALSE, nullptr);
        ZwClose(handle);
        return status;
    }
    extension->WorkerThread = static_cast<PKTHREAD>(thread);
    ZwClose(handle);
    return STATUS_SUCCESS;
}

// The exit event tells that the worker left its loop; the thread object, that it has ended and
// runs no more of the driver's code.
VOID USB2SER_Kill_Thread(PDEVICE_OBJECT DeviceObject) {
    PAGED_CODE();
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    if (extension->WorkerThread == nullptr) return;  // a device that never started has none
    KeSetEvent(&extension->StopEvent, IO_NO_INCREMENT, FALSE);
    KeWaitForSingleObject(&extension->ThreadExitEvent, Executive, KernelMode, FALSE, nullptr);
    KeWaitForSingleObject(extension->WorkerThread, Executive, KernelMode, FALSE, nullptr);
    ObfDereferenceObject(extension->WorkerThread);
    extension->WorkerThread = nullptr;
}

VOID USB2SER_Thread_Main(PVOID Context) {
    PAGED_CODE();
    auto* device = static_cast<PDEVICE_OBJECT>(Context);
    PDEVICE_EXTENSION extension = USB2SER_Extension(device);
    KeSetPriorityThread(KeGetCurrentThread(), workerPriority);
    PVOID events[] = {&extension->StopEvent, &extension->TxKickEvent};
    for (;;) {
        const NTSTATUS woken = KeWaitForMultipleObjects(2, events, WaitAny, Executive, KernelMode,
                                                        FALSE, nullptr, nullptr);
        if (woken == STATUS_WAIT_0) {
            KeSetEvent(&extension->ThreadExitEvent, IO_NO_INCREMENT, FALSE);
            PsTerminateSystemThread(STATUS_SUCCESS);
        }
        WRITEOUTQUEUE* writeOutQueue = InterlockedReadPointer(&pWriteOutQueue);
        if (writeOutQueue != nullptr && ReadBooleanAcquire(&extension->PortIsOpen) &&
            !ReadBooleanAcquire(&extension->Removing))
            writeOutQueue(InterlockedRead(&extension->PortNumber));
    }
}

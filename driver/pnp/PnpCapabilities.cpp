/*
 * Forwards a capabilities query to the lower drivers, waits until they finish and completes it
 * with their status.
 */
#include "driver/kernel/Irql.h"
#include "driver/kernel/Pool.h"
#include "driver/pnp/PlugAndPlay.h"

// The capabilities are the lower drivers' own; this driver only waits for them.
NTSTATUS USB2SER_HandleQueryCapabilities(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    auto* event =
        static_cast<PKEVENT>(ExAllocatePoolWithTag(NonPagedPool, sizeof(KEVENT), BRX2COM_POOL_TAG));
    if (event == nullptr) {
        Irp->IoStatus.Status = STATUS_INSUFFICIENT_RESOURCES;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    KeInitializeEvent(event, SynchronizationEvent, FALSE);
    IoCopyCurrentIrpStackLocationToNext(Irp);
    IoSetCompletionRoutine(Irp, SerialSyncCompletion, event, TRUE, TRUE, TRUE);
    // SerialSyncCompletion stops the completion by returning STATUS_MORE_PROCESSING_REQUIRED, so
    // the request is still valid afterwards and must be completed again below. Without
    // STATUS_PENDING the routine has already run, and there is nothing to wait for.
    if (IoCallDriver(USB2SER_Extension(DeviceObject)->TopOfStackDeviceObject, Irp) ==
        STATUS_PENDING)
        KeWaitForSingleObject(event, Executive, KernelMode, FALSE, nullptr);
    ExFreePoolWithTag(event, BRX2COM_POOL_TAG);
    const NTSTATUS status = Irp->IoStatus.Status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
}

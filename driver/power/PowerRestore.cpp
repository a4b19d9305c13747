#include <atomic>

#include "driver/chip/ChipControl.h"
#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Irql.h"
#include "driver/kernel/WorkItem.h"
#include "driver/power/PowerManagement.h"
#include "driver/transfer/Transfers.h"
#include "driver/usb/UsbRequests.h"

namespace {
// The chip lost its control lines with its power; the lines the serial-port driver set go back
// with the line coding, so that the line is as it was before the sleep.
void restoreControlLines(PDEVICE_OBJECT device) {
    USHORT lines = std::atomic_ref<USHORT>(USB2SER_Extension(device)->ControlLineState).load();
    USB2SER_SendCtrlState(device, &lines);
}

// Ends the hold on the device that the power-up took before it went down.
NTSTATUS finishWithoutRestore(PDEVICE_OBJECT device, NTSTATUS status) {
    USB2SER_DecrementIoCount(device);
    return status;
}
}  // namespace

// Runs where the lower driver completed the request, possibly at DISPATCH_LEVEL, where nothing
// may wait: the restore goes to a work item, which completes the request. Without memory for
// the item the request completes as it is and the device stays recorded as powered down, so
// that the next wake-up restores it.
NTSTATUS OnCompleteIncreaseSystemPower(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID) {
    if (Irp->PendingReturned) IoMarkIrpPending(Irp);
    const NTSTATUS status = Irp->IoStatus.Status;
    if (!NT_SUCCESS(status)) return finishWithoutRestore(DeviceObject, status);
    PIO_WORKITEM item = IoAllocateWorkItem(DeviceObject);
    if (item == nullptr) return finishWithoutRestore(DeviceObject, status);
    Irp->Tail.Overlay.DriverContext[0] = item;
    IoQueueWorkItem(item, USB2SER_RestoreAfterWake, DelayedWorkQueue, Irp);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// The steps' own failures are not reported; a failed device request is the request's result.
VOID USB2SER_RestoreAfterWake(PDEVICE_OBJECT DeviceObject, PVOID Context) {
    PAGED_CODE();
    auto* Irp = static_cast<PIRP>(Context);
    auto* item = static_cast<PIO_WORKITEM>(Irp->Tail.Overlay.DriverContext[0]);
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    NTSTATUS result = Irp->IoStatus.Status;
    const DEVICE_POWER_STATE wanted = USB2SER_DeviceStateFor(
        IoGetCurrentIrpStackLocation(Irp)->Parameters.Power.State.SystemState);
    if (wanted < InterlockedRead(&extension->DevicePowerState))
        result = USB2SER_SendDeviceSetPower(extension, wanted);
    USB2SER_RestoreState(DeviceObject);
    restoreControlLines(DeviceObject);
    if (!USB2SER_IsEEPROM067B(DeviceObject)) USB2SER_InitHW(DeviceObject);
    if (extension->FlowControlOn) USB2SER_SetDCRState(TRUE, extension->FlowControlPort);
    USB2SER_StartTransferChains(DeviceObject);

    Irp->IoStatus.Status = result;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    IoFreeWorkItem(item);
    USB2SER_DecrementIoCount(DeviceObject);  // last: removal may free the device after this
}

#include "driver/kernel/Interlocked.h"
#include "driver/kernel/Pool.h"
#include "driver/transfer/Transfers.h"

namespace {
void freeTransfer(USB2SER_TRANSFER* transfer) {
    ExFreePoolWithTag(transfer->Buffer, BRX2COM_POOL_TAG);
    ExFreePoolWithTag(transfer, BRX2COM_POOL_TAG);
}

PIRP allocateUrbRequest(PDEVICE_EXTENSION extension, PURB Urb) {
    PIRP irp = IoAllocateIrp(extension->TopOfStackDeviceObject->StackSize, FALSE);
    if (irp == nullptr) return nullptr;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = Urb;
    return irp;
}
}  // namespace

// The kind's slot is claimed with one compare-exchange: of two starters that found it empty,
// only one runs a transfer; the other is told STATUS_DEVICE_BUSY. The data count is entered
// before the halt is looked at, so a stop that waits for the count to be idle either sees this
// transfer (and cancels it) or has its mark seen here.
NTSTATUS USB2SER_SubmitTransfer(PDEVICE_OBJECT DeviceObject, USB2SER_TRANSFER* Transfer,
                                ULONG PipeKind, PBOOLEAN HandedDown) {
    *HandedDown = FALSE;
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    PIRP irp = allocateUrbRequest(extension, reinterpret_cast<PURB>(&Transfer->Urb));
    if (irp == nullptr) {
        freeTransfer(Transfer);
        return STATUS_NO_MEMORY;
    }
    Transfer->Irp = irp;
    Transfer->DeviceObject = DeviceObject;
    IoSetCompletionRoutine(irp, USB2SER_AsyncComplete, Transfer, TRUE, TRUE, TRUE);
    USB2SER_IncrementIoCount_Data(DeviceObject);
    USB2SER_IncrementIoCount(DeviceObject);  // released as the completion's last step
    NTSTATUS refused = STATUS_SUCCESS;
    PIRP empty = nullptr;
    if (ReadBooleanAcquire(&extension->TransfersHalted))
        refused = STATUS_DEVICE_NOT_READY;
    else if (PipeKind < PIPE_KIND_COUNT && !std::atomic_ref<PIRP>(extension->TransferIrp[PipeKind])
                                                .compare_exchange_strong(empty, irp))
        refused = STATUS_DEVICE_BUSY;
    if (!NT_SUCCESS(refused)) {
        IoFreeIrp(irp);
        freeTransfer(Transfer);
        USB2SER_DecrementIoCount_Data(DeviceObject);
        USB2SER_DecrementIoCount(DeviceObject);
        return refused;
    }
    *HandedDown = TRUE;
    return IoCallDriver(extension->TopOfStackDeviceObject, irp);
}

NTSTATUS USB2SER_AsyncCallUSBD(PDEVICE_OBJECT DeviceObject, USB2SER_TRANSFER* Transfer,
                               ULONG PipeKind) {
    BOOLEAN handedDown;
    return USB2SER_SubmitTransfer(DeviceObject, Transfer, PipeKind, &handedDown);
}

// The request is tracked by its device until it completes, so that removal can cancel it.
NTSTATUS USB2SER_AsyncCallUSBD_Ctrl(PDEVICE_OBJECT DeviceObject, PURB Urb) {
    PDEVICE_EXTENSION extension = USB2SER_Extension(DeviceObject);
    PIRP irp = allocateUrbRequest(extension, Urb);
    auto* context = static_cast<USB2SER_CONTROL_CONTEXT*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(USB2SER_CONTROL_CONTEXT), BRX2COM_POOL_TAG));
    if (irp == nullptr || context == nullptr) {
        if (irp != nullptr) IoFreeIrp(irp);
        if (context != nullptr) ExFreePoolWithTag(context, BRX2COM_POOL_TAG);
        ExFreePoolWithTag(Urb, BRX2COM_POOL_TAG);
        return STATUS_NO_MEMORY;
    }
    *context = USB2SER_CONTROL_CONTEXT{Urb, DeviceObject, irp, 0, FALSE, nullptr, nullptr};
    IoSetCompletionRoutine(irp, USB2SER_AsyncComplete_Ctrl, context, TRUE, TRUE, TRUE);
    USB2SER_IncrementIoCount_Ctrl(DeviceObject);
    USB2SER_IncrementIoCount(DeviceObject);  // released with the request
    USB2SER_TrackControlRequest(context);
    return IoCallDriver(extension->TopOfStackDeviceObject, irp);
}

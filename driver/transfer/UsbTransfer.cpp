/*
 * Turns a pipe kind into a running transfer. The kind selects a pipe handle from the device's
 * interface copies, then a transfer and its buffer are allocated from nonpaged pool, filled in and
 * passed to USB2SER_SubmitTransfer, which owns both from then on. The lookup holds InterfaceLock
 * only while it reads the handle, so no lock is held while allocating or submitting.
 */
#include <cstring>

#include "driver/kernel/Pool.h"
#include "driver/transfer/Transfers.h"

namespace {
struct PipePlace {
    ULONG interfaceIndex;
    ULONG pipeIndex;
};

// By pipe kind: status, write, read.
constexpr PipePlace singleInterfaceMap[PIPE_KIND_COUNT] = {{0, 0}, {0, 1}, {0, 2}};
// For a read, {1, 1} means Pipes[1] of InterfaceInfo1, while the single-interface layout finds it
// at Pipes[2] of InterfaceInfo0.
constexpr PipePlace twoInterfaceMap[PIPE_KIND_COUNT] = {{0, 0}, {1, 0}, {1, 1}};

// The three results must stay distinct: pipeKindOf in the completion recovers the kind from these
// flags by exact comparison. With the short-transfer flag added to a status transfer, its
// completion would take it for a read and try to settle the read slot.
ULONG transferFlagsOf(ULONG PipeKind) {
    switch (PipeKind) {
        case PIPE_KIND_STATUS:
            return USBD_TRANSFER_DIRECTION_IN;
        case PIPE_KIND_WRITE:
            return USBD_TRANSFER_DIRECTION_OUT;
        default:
            return USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK;
    }
}
}  // namespace

// Read under the lock a selection takes to replace the copies: a start never frees a copy
// under a reader, and a handle of an earlier selection is refused by the bus.
USBD_PIPE_HANDLE USB2SER_PipeHandleOfKind(PDEVICE_EXTENSION DeviceExtension, ULONG PipeKind) {
    if (PipeKind >= PIPE_KIND_COUNT) return nullptr;
    KIRQL irql;
    KeAcquireSpinLock(&DeviceExtension->InterfaceLock, &irql);
    const PipePlace place =
        DeviceExtension->SingleInterface ? singleInterfaceMap[PipeKind] : twoInterfaceMap[PipeKind];
    PUSBD_INTERFACE_INFORMATION information = place.interfaceIndex == 0
                                                  ? DeviceExtension->InterfaceInfo0
                                                  : DeviceExtension->InterfaceInfo1;
    USBD_PIPE_HANDLE handle = nullptr;
    // A layout with too few pipes yields null: a single interface with two pipes has no place 2,
    // so a read start ends in STATUS_DEVICE_CONFIGURATION_ERROR.
    if (information != nullptr && place.pipeIndex < information->NumberOfPipes)
        handle = information->Pipes[place.pipeIndex].PipeHandle;
    KeReleaseSpinLock(&DeviceExtension->InterfaceLock, irql);
    return handle;
}

NTSTATUS USB2SER_AsyncTransfer(PDEVICE_OBJECT DeviceObject, ULONG PipeKind, const UCHAR* Source,
                               ULONG Length) {
    BOOLEAN handedDown;
    return USB2SER_StartTransfer(DeviceObject, PipeKind, Source, Length, &handedDown);
}

NTSTATUS USB2SER_StartTransfer(PDEVICE_OBJECT DeviceObject, ULONG PipeKind, const UCHAR* Source,
                               ULONG Length, PBOOLEAN HandedDown) {
    *HandedDown = FALSE;
    USBD_PIPE_HANDLE pipe = USB2SER_PipeHandleOfKind(USB2SER_Extension(DeviceObject), PipeKind);
    if (pipe == nullptr) return STATUS_DEVICE_CONFIGURATION_ERROR;
    auto* transfer = static_cast<USB2SER_TRANSFER*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(USB2SER_TRANSFER), BRX2COM_POOL_TAG));
    if (transfer == nullptr) return STATUS_NO_MEMORY;
    auto* buffer =
        static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPool, Length, BRX2COM_POOL_TAG));
    if (buffer == nullptr) {
        ExFreePoolWithTag(transfer, BRX2COM_POOL_TAG);
        return STATUS_NO_MEMORY;
    }
    std::memset(transfer, 0, sizeof *transfer);
    const ULONG flags = transferFlagsOf(PipeKind);
    if (PipeKind == PIPE_KIND_WRITE)
        std::memcpy(buffer, Source, Length);
    else
        std::memset(buffer, 0, Length);  // a short packet leaves no stale bytes behind
    UsbBuildInterruptOrBulkTransferRequest(reinterpret_cast<PURB>(&transfer->Urb),
                                           sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe, buffer,
                                           Length, flags);
    // Both fields must be set before submission: a refusal or the completion frees Buffer, and the
    // completion caps the reported count at Length.
    transfer->Buffer = buffer;
    transfer->Length = Length;
    // The completion may already have run when this returns, so the transfer must not be touched
    // afterwards.
    return USB2SER_SubmitTransfer(DeviceObject, transfer, PipeKind, HandedDown);
}
